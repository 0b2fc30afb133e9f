--The starter project: the engine runs this file, then App:Start() once and
--App:Loop() every frame until it returns false. It opens a window and ends on
--Escape or when the window is closed; with the property "frames" (for example
--"+frames 300" on the command line) it also ends after that many frames.

function App:Start()
	self.window = Window:Create()
	if self.window == nil then return false end
	self.frames = 0
	self.lastframe = tonumber((System:GetProperty("frames")))
	print("Starter project started.")
	return true
end

function App:Loop()
	self.frames = self.frames + 1
	local finished = self.window:Closed() or self.window:KeyHit(Key.Escape)
	if self.lastframe ~= nil and self.frames >= self.lastframe then finished = true end
	if finished then
		print("Starter project finished after "..self.frames.." frames.")
		self.window:Release()
		self.window = nil
		return false
	end
	--Nothing is drawn yet, so nothing else paces the frames.
	Time:Delay(16)
	return true
end
