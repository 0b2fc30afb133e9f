--Shows the widget's progress (0 to 1) as a filled bar. Style 1 also writes
--the percentage in the middle of the bar. The bar takes no input.

Script.Percent = 1

function Script:Start()
	self.style = 0
end

function Script:SetStyle(style)
	self.style = style
end

function Script:Draw(x, y, width, height)
	local widget = self.widget
	local gui = widget:GetGUI()
	if gui == nil then return end
	local position = widget:GetPosition(true)
	local size = widget:GetSize(true)
	local radius = math.floor(math.min(3 * gui:GetScale(), size.y / 2))
	local progress = math.max(0, math.min(1, widget:GetProgress()))
	gui:SetColor(0.1, 0.1, 0.12, 1)
	gui:DrawRect(position.x, position.y, size.x, size.y, 0, radius)
	local filled = math.floor((size.x - 2) * progress + 0.5)
	if filled > 0 then
		if widget:Disabled() then gui:SetColor(0.4, 0.4, 0.42, 1) else gui:SetColor(0.3, 0.55, 0.9, 1) end
		gui:DrawRect(position.x + 1, position.y + 1, filled, size.y - 2, 0, radius)
	end
	gui:SetColor(0.4, 0.4, 0.45, 1)
	gui:DrawRect(position.x, position.y, size.x, size.y, 1, radius)
	if (self.style or 0) % 2 == 1 then
		gui:SetColor(0.95, 0.95, 0.95, 1)
		gui:DrawText(math.floor(progress * 100 + 0.5).."%", position.x, position.y, size.x, size.y, Text.Center + Text.VCenter)
	end
end
