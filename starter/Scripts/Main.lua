--The starter project: the engine runs this file, then App:Start() once and
--App:Loop() every frame until it returns false. It opens a window with a
--graphics context and draws a few 2D shapes and a line of text every frame;
--it ends on Escape or when the window is closed. With the property "frames"
--(for example "+frames 300" on the command line) it also ends after that many
--frames. A small GUI on the context shows a button, a text field and a slider:
--the button greets the name typed into the field, the slider sets the speed
--of the gliding block.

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
	self.speed = 4
	self.presses = 0
	self:BuildGUI()
	print("Starter project started.")
	return true
end

--The GUI draws into a layer of its own that the context lays over each frame
--when it syncs; the window hands it the mouse and the keys.
function App:BuildGUI()
	local gui = GUI:Create(self.context)
	if gui == nil then return end
	self.gui = gui
	--The GUI's own font: the scale loads it at the matching size.
	if FileSystem:GetFileType("Fonts/Arial.ttf") == FileSystem.File then gui:SetScale(1) end
	local base = gui:GetBase()
	local width = self.context:GetWidth()
	local panel = Widget:Panel(width - 340, 280, 320, 196, base, 1)
	--Kept at the right edge when the window changes size.
	panel:SetAlignment(0, 1, 1, 0)
	self.greeting = Widget:Label("Type a name and press the button.", 12, 12, 296, 20, panel)
	self.field = Widget:TextField("World", 12, 40, 190, 26, panel)
	self.button = Widget:Button("Greet", 212, 40, 96, 26, panel)
	Widget:Label("Speed", 12, 82, 60, 20, panel, Text.VCenter)
	self.slider = Widget:Slider(72, 82, 176, 20, panel)
	self.slider:SetRange(0, 20)
	self.slider:SetSliderValue(self.speed)
	self.speedlabel = Widget:Label(tostring(self.speed), 256, 82, 52, 20, panel, Text.VCenter)
	self.progress = Widget:ProgressBar(12, 118, 296, 14, panel)
	Widget:Label("Escape ends the program.", 12, 150, 296, 20, panel)
end

--Widget scripts report what the user did as events; the queue also carries
--the window's own events, which the loop reads through the window instead.
function App:HandleEvents()
	while EventQueue:Peek() do
		local event = EventQueue:Wait()
		if event.id == Event.WidgetAction then
			if event.source == self.button or (event.source == self.field and event.data == 1) then
				self.presses = self.presses + 1
				local name = self.field:GetText()
				if name == "" then name = "nobody" end
				self.greeting:SetText("Hello, "..name.."! ("..self.presses..")")
			elseif event.source == self.slider then
				self.speed = event.data
				self.speedlabel:SetText(tostring(self.speed))
			end
		end
	end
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
	self.glide = ((self.glide or 0) + self.speed) % (travel * 2)
	local x = self.glide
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
	if self.gui ~= nil then
		self.gui:Release()
		self.gui = nil
	end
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
	self:HandleEvents()
	--The bar fills once every 300 frames.
	if self.progress ~= nil then self.progress:SetProgress(self.frames % 300 / 299) end
	self:Draw()
	--Waiting for the display's refresh paces the frames.
	self.context:Sync(true)
	self:CountFrame()
	return true
end
