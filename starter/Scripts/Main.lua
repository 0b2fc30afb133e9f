--The starter project: the engine runs this file, then App:Start() once and
--App:Loop() every frame until it returns false. It opens a window and draws a
--small lit scene: a floor with boxes, spheres, a cylinder and a cone under a
--sun that casts shadows, a block spinning in the middle and a small fire of
--particles in front of it. What a scene file can hold (the world's light and
--water, the terrain, the camera and its listener, the sun, the floor and the
--boxes on it, the fire and the waving arm) comes from "Maps/start.map", written
--by our map writer at build time with the terrain's grass and rock textures;
--the script adds the rest. A line of text
--shows the frame rate and a small GUI panel sets the spin speed. Space drops
--a box that falls onto the floor, thuds ("Sounds/land.wav", heard through a
--listener on the camera) and comes to rest there. Around the floor lies a
--small textured terrain, hills of grass and rock with firs over a lake. It ends on
--Escape or when the window is closed. With the property "frames" (for example
--"+frames 300" on the command line) it also ends after that many frames, and
--with "screenshot" ("+screenshot shot.tga") it saves the last frame first.
--Such a counted run steps game time 16 ms a frame (Time:Step(60)), so that a
--software renderer at a few frames a second shows the same scene (the fire's
--short-lived particles among it) as a fast one, and prints its progress.

function App:Start()
	self.window = Window:Create("Orvane")
	if self.window == nil then return false end
	self.context = Context:Create(self.window)
	if self.context == nil then
		print("Error: Failed to create a graphics context.")
		return false
	end
	self.frames = 0
	self.lastframe = tonumber((System:GetProperty("frames")))
	self.screenshot = System:GetProperty("screenshot")
	--The frame rate shown is counted over the last whole second.
	self.framerate = 0
	self.countstart = Time:Millisecs()
	self.counted = 0
	self.speed = 4
	self.spin = 0
	self:BuildScene()
	self:BuildGUI()
	print("Starter project started.")
	return true
end

--A shape placed on the floor and coloured, kept in self.models for Finish; it
--casts a shadow of the kind given (static casters are drawn into the shadow
--map once, moving ones every time the light redraws it).
function App:Place(model, x, y, z, r, g, b, shadowmode)
	if model == nil then return nil end
	model:SetPosition(x, y + App.ground, z)
	model:SetColor(r, g, b)
	model:SetShadowMode(shadowmode or Light.Static)
	table.insert(self.models, model)
	return model
end

--The floor's top stands this high, above the lake around it.
App.ground = 1

--The map's load hook: every entity that stays after loading, kept by name
--(scripts see them as entities; tolua.cast gives their own class).
function StarterEntityLoaded(entity)
	local name = entity:GetKeyValue("name")
	if name ~= "" then App.loaded[name] = entity end
end

--Firs on the hills around the floor, none on the floor or in the lake: a
--vegetation layer of the fir our model writer makes at build time. The
--starter has no billboard pictures of it, so the firs are drawn as models
--all the way and fade out at the far end.
function App:BuildTrees()
	local trees = VegetationLayer:Create()
	if trees == nil then return end
	if not trees:SetModel("Models/Vegetation/pine.mdl") then return end
	trees:SetDensity(9)
	trees:SetBillboardMode(false)
	trees:SetBillboardDistance(80)
	trees:SetSlopeConstraints(0, 30)
	trees:SetHeightConstraints(App.ground + 0.3, 24)
	trees:SetShadowMode(Light.Static)
	for x = 0, 63 do
		for z = 0, 63 do
			local wx, wz = (x - 32) * 4, (z - 32) * 4
			if math.max(math.abs(wx), math.abs(wz - 2)) > 18 then trees:SetVisibility(wx, wz, true) end
		end
	end
	self.trees = trees
end

function App:BuildScene()
	self.world = World:Create()
	--Before the map makes its terrain.
	self.world:SetTerrainQuality(0)
	App.loaded = {}
	if not Map:Load("Maps/start.map", "StarterEntityLoaded") then
		print("Error: Failed to load the starter's scene.")
	end
	local loaded = App.loaded
	--Firs on the map's terrain (none when the map has no terrain).
	self:BuildTrees()

	--The map's floor and boxes are static brushes that loaded as a few merged
	--models with shapes of their own: dropped boxes land on them.
	self.camera = tolua.cast(loaded.camera, "Camera")
	if self.camera == nil then
		self.camera = Camera:Create()
		self.ownscamera = true
	end
	self.camera:SetClearColor(0.45, 0.6, 0.8)
	self.camera:SetRange(0.1, 200)
	self.sun = loaded.sun
	self.fire = loaded.fire

	--Round shapes are no brushes: they stay the script's own.
	self.models = {}
	local sphere = self:Place(Model:Sphere(32), 2, 0.75, -0.5, 0.9, 0.85, 0.8)
	if sphere ~= nil then sphere:SetScale(1.5) end
	self:Place(Model:Sphere(24), -1.6, 0.5, -1.5, 0.35, 0.75, 0.4)
	local cylinder = self:Place(Model:Cylinder(32), 4.5, 1, 0, 0.75, 0.7, 0.65)
	if cylinder ~= nil then cylinder:SetScale(1, 2, 1) end
	local cone = self:Place(Model:Cone(32), -5, 0.75, 3.5, 0.9, 0.6, 0.15)
	if cone ~= nil then cone:SetScale(1.5) end

	--The spinning block moves, so it is a dynamic shadow caster.
	self.spinner = self:Place(Model:Box(1.2), 0, 1.6, 2, 0.95, 0.9, 0.3, Light.Dynamic)

	--The skinned arm waves: its elbow bends through the "wave" sequence over
	--and over.
	self.arm = loaded.arm
	if self.arm ~= nil then self.arm:PlayAnimation("wave", 0.03, 300, 0) end

	--The ear rides on the camera; dropped boxes thud where they land.
	self.thud = Sound:Load("Sounds/land.wav")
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
	local panel = Widget:Panel(width - 260, 12, 248, 84, base, 1)
	--Kept at the right edge when the window changes size.
	panel:SetAlignment(0, 1, 1, 0)
	Widget:Label("Spin", 12, 12, 44, 20, panel, Text.VCenter)
	self.slider = Widget:Slider(56, 12, 136, 20, panel)
	self.slider:SetRange(0, 20)
	self.slider:SetSliderValue(self.speed)
	self.speedlabel = Widget:Label(tostring(self.speed), 200, 12, 40, 20, panel, Text.VCenter)
	Widget:Label("Space drops a box, Escape ends.", 12, 48, 224, 20, panel)
end

--A box of the given size falls from above the middle of the floor.
function App:DropBox()
	local size = 0.4 + math.random() * 0.4
	local box = self:Place(Model:Box(size), math.random() * 4 - 2, 6, math.random() * 3 + 0.5,
		math.random(), math.random(), math.random(), Light.Dynamic)
	if box == nil then return end
	local shape = Shape:Box(0, 0, 0, 0, 0, 0, size, size, size)
	box:SetShape(shape)
	if shape ~= nil then shape:Release() end
	box:SetRotation(math.random() * 360, math.random() * 360, 0)
	box:SetMass(1)
	box:SetScript("Scripts/Objects/DroppedBox.lua")
end

--Widget scripts report what the user did as events; the queue also carries
--the window's own events, which the loop reads through the window instead.
function App:HandleEvents()
	while EventQueue:Peek() do
		local event = EventQueue:Wait()
		if event.id == Event.WidgetAction and event.source == self.slider then
			self.speed = event.data
			self.speedlabel:SetText(tostring(self.speed))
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
	if self.lastframe ~= nil then Time:Step(60) else Time:Update() end
	if self.spinner ~= nil then
		self.spin = (self.spin + self.speed * Time:GetSpeed()) % 360
		self.spinner:SetRotation(self.spin * 0.5, self.spin, 0)
	end
	self.world:Update()
	self.world:Render()

	--A see-through panel behind the text, over the rendered scene.
	context:SetBlendMode(Blend.Alpha)
	context:SetColor(0, 0, 0, 0.5)
	context:DrawRect(12, 12, 160, 44)
	context:SetColor(1, 1, 1)
	context:DrawText("Orvane", 22, 16)
	context:DrawText("FPS: "..self.framerate, 22, 34)
	context:SetBlendMode(Blend.Solid)
end

function App:Finish()
	print("Starter project finished after "..self.frames.." frames.")
	if self.gui ~= nil then
		self.gui:Release()
		self.gui = nil
	end
	for i = #self.models, 1, -1 do self.models[i]:Release() end
	if self.thud ~= nil then self.thud:Release() end
	self.models = {}
	if self.ownscamera then self.camera:Release() end
	--The map's entities go with the world.
	self.world:Release()
	self.context:Release()
	self.context = nil
	self.window:Release()
	self.window = nil
end

function App:Loop()
	self.frames = self.frames + 1
	if self.window:Closed() or self.window:KeyHit(Key.Escape) then
		self:Finish()
		return false
	end
	self:HandleEvents()
	if self.window:KeyHit(Key.Space) then self:DropBox() end
	self:Draw()
	--Waiting for the display's refresh paces the frames.
	self.context:Sync(true)
	self:CountFrame()
	if self.lastframe ~= nil and self.frames % 50 == 0 and self.frames < self.lastframe then
		print("Frame "..self.frames.." of "..self.lastframe..".")
	end
	if self.lastframe ~= nil and self.frames >= self.lastframe then
		--The finished frame is what the screenshot reads.
		if self.screenshot ~= nil and self.screenshot ~= "" then self.context:Screenshot(self.screenshot) end
		self:Finish()
		return false
	end
	return true
end
