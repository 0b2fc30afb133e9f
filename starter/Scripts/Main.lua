--The starter project: the engine runs this file, then App:Start() once and
--App:Loop() every frame until it returns false. It opens a window and draws a
--small lit scene: a floor with boxes, spheres, a cylinder and a cone under a
--sun that casts shadows, a block spinning in the middle and a small fire of
--particles in front of it; a line of text
--shows the frame rate and a small GUI panel sets the spin speed. Space drops
--a box that falls onto the floor, thuds ("Sounds/land.wav", heard through a
--listener on the camera) and comes to rest there. Around the floor lies a
--small textured terrain, hills of grass and rock over a lake, with firs on
--the hills. It ends on Escape or when the window is closed. With the property "frames" (for example
--"+frames 300" on the command line) it also ends after that many frames, and
--with "screenshot" ("+screenshot shot.tga") it saves the last frame first.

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

--A square texture of two colours in a coarse checker with some grain.
function App:GroundTexture(r0, g0, b0, r1, g1, b1)
	local size = 32
	local texture = Texture:Create(size, size)
	if texture == nil then return nil end
	local texels = {}
	for y = 0, size - 1 do
		for x = 0, size - 1 do
			local odd = (math.floor(x / 8) + math.floor(y / 8)) % 2 == 1
			local grain = ((x * 7 + y * 13) % 5) * 4
			local r, g, b = r0, g0, b0
			if odd then r, g, b = r1, g1, b1 end
			texels[#texels + 1] = string.char(math.min(255, r + grain), math.min(255, g + grain), math.min(255, b + grain), 255)
		end
	end
	texture:SetPixels(table.concat(texels))
	texture:BuildMipmaps()
	return texture
end

--A terrain of 64 samples, 4 units apart: flat under the floor, hills of
--grass with rock on their tops around it, and a lake in front.
function App:BuildTerrain()
	self.world:SetTerrainQuality(0)
	local terrain = Terrain:Create(64)
	if terrain == nil then return end
	self.terrain = terrain
	terrain:SetScale(4, 24, 4)
	local plateau = (App.ground - 0.05) / 24
	for x = 0, 63 do
		for z = 0, 63 do
			local wx, wz = (x - 32) * 4, (z - 32) * 4
			local d = math.max(math.abs(wx), math.abs(wz - 2))
			local h = plateau
			if d > 14 then
				local hills = 0.25 + 0.2 * math.sin(wx * 0.09) * math.cos(wz * 0.07)
				local t = math.min(1, (d - 14) / 30)
				h = plateau + (hills - plateau) * t
			end
			--The lake lies ahead of the camera, beyond the floor's far edge.
			local lake = math.sqrt(wx * wx + (wz - 40) * (wz - 40))
			if lake < 26 then h = h * math.max(0, (lake - 10) / 16) end
			terrain:SetHeight(x, z, h)
		end
	end
	local grass = self:GroundTexture(70, 120, 50, 85, 135, 60)
	local rock = self:GroundTexture(120, 115, 105, 140, 135, 125)
	terrain:SetLayerTexture(0, grass)
	terrain:SetLayerTexture(1, rock)
	terrain:SetLayerScale(0, 6, 6)
	terrain:SetLayerScale(1, 8, 8)
	if grass ~= nil then grass:Release() end
	if rock ~= nil then rock:Release() end
	--Rock shows where the hills are high.
	for x = 0, 63 do
		for z = 0, 63 do
			if terrain:GetHeight(x, z) > 0.3 then terrain:SetLayerAlpha(1, x, z, 1) end
		end
	end
	self.world:SetWaterMode(true)
	self.world:SetWaterHeight(App.ground - 0.4)
	self.world:SetWaterColor(0.15, 0.3, 0.4)
	self:BuildTrees()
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
	self.world:SetAmbientLight(0.28, 0.3, 0.36)
	self:BuildTerrain()

	self.camera = Camera:Create()
	self.camera:SetClearColor(0.45, 0.6, 0.8)
	self.camera:SetRange(0.1, 200)
	self.camera:SetPosition(0, 3 + App.ground, -6)
	self.camera:SetRotation(17, 0, 0)

	--The sun shines from the front left; its shadow map covers the view in
	--stages that follow the camera.
	self.sun = DirectionalLight:Create()
	self.sun:SetRotation(42, 35, 0)
	self.sun:SetColor(1.0, 0.95, 0.85)

	self.models = {}
	--The floor is scene geometry that dropped boxes land on.
	self.floor = self:Place(Model:Box(24, 0.5, 24), 0, -0.25, 2, 0.55, 0.58, 0.52)
	if self.floor ~= nil then
		local shape = Shape:Box(0, 0, 0, 0, 0, 0, 24, 0.5, 24)
		self.floor:SetShape(shape)
		if shape ~= nil then shape:Release() end
		self.floor:SetCollisionType(Collision.Scene)
	end
	self:Place(Model:Box(1.5), -2.8, 0.75, 0.5, 0.85, 0.3, 0.2)
	self:Place(Model:Box(1, 2.5, 1), 3.5, 1.25, 3, 0.3, 0.5, 0.85)
	self:Place(Model:Box(3, 0.4, 1), -1, 0.2, 5, 0.6, 0.4, 0.75)
	local sphere = self:Place(Model:Sphere(32), 2, 0.75, -0.5, 0.9, 0.85, 0.8)
	if sphere ~= nil then sphere:SetScale(1.5) end
	self:Place(Model:Sphere(24), -1.6, 0.5, -1.5, 0.35, 0.75, 0.4)
	local cylinder = self:Place(Model:Cylinder(32), 4.5, 1, 0, 0.75, 0.7, 0.65)
	if cylinder ~= nil then cylinder:SetScale(1, 2, 1) end
	local cone = self:Place(Model:Cone(32), -5, 0.75, 3.5, 0.9, 0.6, 0.15)
	if cone ~= nil then cone:SetScale(1.5) end

	--The spinning block moves, so it is a dynamic shadow caster.
	self.spinner = self:Place(Model:Box(1.2), 0, 1.6, 2, 0.95, 0.9, 0.3, Light.Dynamic)

	self:BuildFire(0.6, 0.05, 0.2)
	--A skinned arm made by our model writer (at build time) waves: its elbow
	--bends through the "wave" sequence over and over.
	self.arm = self:Place(Model:Load("Models/arm.mdl"), 0.3, 0, -1.8, 0.9, 0.75, 0.6, Light.Dynamic)
	if self.arm ~= nil then
		self.arm:SetScale(1.2)
		self.arm:PlayAnimation("wave", 0.03, 300, 0)
	end

	--The ear rides on the camera; dropped boxes thud where they land.
	self.listener = Listener:Create(self.camera)
	self.thud = Sound:Load("Sounds/land.wav")
end

--A small fire: flames rise from a flat patch, turn from yellow to red and
--shrink as they fade ("Materials/Effects/default.mat" adds them to the
--lit scene). The world updates the emitter every frame.
function App:BuildFire(x, y, z)
	local fire = Emitter:Create(80)
	if fire == nil then return end
	fire:SetPosition(x, y, z)
	fire:SetEmissionVolume(0.3, 0.02, 0.3)
	fire:SetDuration(1200)
	fire:SetVelocity(0, 1.4, 0)
	fire:SetVelocity(0.3, 0.6, 0.3, 1)
	fire:SetAcceleration(0, 0.5, 0)
	--Light adds up where flames overlap: each one gives a part.
	fire:SetParticleColor(1.0, 0.7, 0.15, 0.35, 0)
	fire:SetParticleColor(0.8, 0.12, 0.02, 0.25, 1)
	fire:AddScaleControlPoint(0, 1.6)
	fire:AddScaleControlPoint(1, 0.5)
	fire:SetMaxScale(2.5)
	fire:SetRotationSpeed(40)
	table.insert(self.models, fire)
	self.fire = fire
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
	Time:Update()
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
	if self.listener ~= nil then self.listener:Release() end
	if self.thud ~= nil then self.thud:Release() end
	self.models = {}
	self.sun:Release()
	self.camera:Release()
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
	if self.lastframe ~= nil and self.frames >= self.lastframe then
		--The finished frame is what the screenshot reads.
		if self.screenshot ~= nil and self.screenshot ~= "" then self.context:Screenshot(self.screenshot) end
		self:Finish()
		return false
	end
	return true
end
