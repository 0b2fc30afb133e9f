--A box dropped into the scene thuds where it lands. A landing touches the
--floor over several steps (and bounces), so one thud covers a short while;
--the soft touches of a box settling stay quiet.
function Script:Collision(other, position, normal, speed)
	if speed < 2 or App.thud == nil then return end
	local now = Time:GetCurrent()
	if self.thudtime ~= nil and now - self.thudtime < 300 then return end
	self.thudtime = now
	self.entity:EmitSound(App.thud, 30)
end
