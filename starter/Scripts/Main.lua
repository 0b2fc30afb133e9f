--The starter project: the engine runs this file, then App:Start() once and
--App:Loop() every frame until it returns false. It opens a window with a
--graphics context and draws a few 2D shapes and a line of text every frame;
--it ends on Escape or when the window is closed. With the property "frames"
--(for example "+frames 300" on the command line) it also ends after that many
--frames.

function App:Start()
	self.window = Window:Create()
	if self.window == nil then return false end
	self.context = Context:Create(self.window)
	if self.context == nil then
		print("Error: Failed to create a graphics context.")
		return false
	end
	self.frames = 0
	self.lastframe = tonumber((System:GetProperty("frames")))
	--The frame rate shown is counted over the last whole second.
	self.framerate = 0
	self.countstart = Time:Millisecs()
	self.counted = 0
	print("Starter project started.")
	return true
end

function App:CountFrame()
	self.counted = self.counted + 1
	local now = Time:Millisecs()
	if now - self.countstart >= 1000 then
		self.framerate = math.floor(self.counted * 1000 / (now - self.countstart) + 0.5)
		self.countstart = now
		self.counted = 0
	end
end

function App:Draw()
	local context = self.context
	local width, height = context:GetWidth(), context:GetHeight()

	context:SetBlendMode(Blend.Solid)
	context:SetColor(0.12, 0.14, 0.18)
	context:Clear()

	--A filled block, its outline, and a block gliding to and fro beneath them.
	context:SetColor(0.85, 0.35, 0.2)
	context:DrawRect(40, 80, 160, 100)
	context:SetColor(1, 1, 1)
	context:DrawRect(30, 70, 180, 120, 1)
	local travel = math.max(width - 120, 1)
	local x = self.frames * 4 % (travel * 2)
	if x > travel then x = travel * 2 - x end
	context:SetColor(0.25, 0.6, 0.95)
	context:DrawRect(40 + x * (width - 160) / travel, 220, 40, 40)

	--A fan of lines from the lower left corner.
	context:SetColor(0.4, 0.9, 0.5)
	for i = 0, 8 do
		context:DrawLine(0, height - 1, width * i / 8, height * 0.6)
	end

	--A see-through panel behind the text.
	context:SetBlendMode(Blend.Alpha)
	context:SetColor(0, 0, 0, 0.5)
	context:DrawRect(20, 12, 240, 44)

	context:SetColor(1, 1, 1)
	context:DrawText("Orvane", 30, 16)
	context:DrawText("FPS: "..self.framerate, 30, 34)
	context:SetBlendMode(Blend.Solid)
end

function App:Finish()
	print("Starter project finished after "..self.frames.." frames.")
	self.context:Release()
	self.context = nil
	self.window:Release()
	self.window = nil
end

function App:Loop()
	self.frames = self.frames + 1
	local finished = self.window:Closed() or self.window:KeyHit(Key.Escape)
	if self.lastframe ~= nil and self.frames >= self.lastframe then finished = true end
	if finished then
		self:Finish()
		return false
	end
	self:Draw()
	--Waiting for the display's refresh paces the frames.
	self.context:Sync(true)
	self:CountFrame()
	return true
end
