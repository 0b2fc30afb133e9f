-- Calls every bound function, constructor, operator and number variable that
-- takes a number with the numbers no whole-number type holds (NaN, 1e300,
-- -1e300) and -1, one argument at a time and all at once, through pcall.
-- Script errors are answers; what must never come is a sanitizer report or
-- the game's end. The argument types come from the package files
-- (PACKAGES, put in front of this script by bindings.sh); every function in
-- the class tables must be found there, so nothing new is left out, and every
-- declaration that takes a number is called or skipped with its reason below:
-- the last lines name those that were not.

local nan = 0 / 0
local BAD = {nan, 1e300, -1e300, -1}

-- Calls that end the process or wait by design, or that no game without
-- Steam can reach, with why.
local SKIP = {}
-- Lua's own stack calls, which work on the stack under the calling script.
for _, name in ipairs({"Pop", "PushValue", "Remove", "PushFloat", "PushInt", "SetStackSize", "Invoke", "GetField",
  "SetField", "SetTable", "GetTable"}) do
  SKIP["Interpreter." .. name] = "moves the stack under the calling script"
end
for label, why in pairs({
  ["Time.Delay"] = "waits for the milliseconds it is given",
  ["Interpreter.Connect"] = "waits for a debugger for the timeout it is given",
  ["Interpreter.Disconnect"] = "waits for the debugger for the timeout it is given",
  ["World.BuildNavMesh"] = "takes seconds for each call; its numbers are in float_arguments",
  ["World.SetTerrainQuality"] = "takes seconds for each call: it remakes the terrain's caches",
  ["Emitter.Create"] = "takes seconds: the largest emitter is made for 1e300",
  ["Window.SetLayout"] = "a huge window needs back buffers past the graphics memory; its edges are in number_conversions",
  ["Context.Create"] = "ends the game for a window that has a context; its samples are in float_arguments",
  ["Entity.SetPhysicsMode"] = "ends the game: \"Invalid physics mode.\"",
  ["Stream.Read"] = "ends the game: \"Illegal stream read size.\"",
  ["Stream.Write"] = "ends the game: \"Illegal stream write size.\"",
  ["Stream.WriteUChar"] = "ends the game after a seek past the end: \"Stream write error.\"",
  ["Stream.WriteUShort"] = "ends the game after a seek past the end: \"Stream write error.\"",
  ["Stream.WriteInt"] = "ends the game after a seek past the end: \"Stream write error.\"",
  ["Stream.WriteFloat"] = "ends the game after a seek past the end: \"Stream write error.\"",
  ["Stream.WriteDouble"] = "ends the game after a seek past the end: \"Stream write error.\"",
}) do
  SKIP[label] = why
end
-- Objects a game makes only with the Steam client running.
for _, label in ipairs({"Leaderboard.GetEntryScore", "Leaderboard.GetEntryUserID", "Leaderboard.SetScore",
  "HTMLRenderer.SetSize", "HTMLRenderer.SetMousePosition", "HTMLRenderer.SetMouseButton"}) do
  SKIP[label] = "no object without the Steam client; the Steam script flows (tests/steam) give it these numbers"
end

------------------------------------------------------------------------------
-- The package files' declarations.

local NUMBER = {int = true, float = true, double = true, long = true, short = true, char = true,
  unsigned = true, size_t = true}
local OPERATORS = {["operator+"] = ".add", ["operator-"] = ".sub", ["operator*"] = ".mul",
  ["operator/"] = ".div", ["operator=="] = ".eq"}

local function trim(s) return (s:gsub("^%s+", ""):gsub("%s+$", "")) end

local function strip(text)
  text = text:gsub("/%*.-%*/", "")
  local lines = {}
  for line in (text .. "\n"):gmatch("([^\n]*)\n") do
    if not line:match("^%s*%$") then lines[#lines + 1] = (line:gsub("//.*$", "")) end
  end
  return table.concat(lines, "\n")
end

-- A declared type: "number", "string", "bool", "userdata", "skip" (the
-- state the runtime passes itself) or the class name, and whether it is
-- a pointer (nil passes) or a value (an object must be given).
local function kind(decl)
  local pointer = decl:find("%*") ~= nil
  local base = trim(decl:gsub("const%s", " "):gsub("[&*]", " "))
  base = base:gsub("%s+", " ")
  -- A list crosses as a table of its elements.
  local element = base:match("^std::vector%s*<(.+)>$")
  if element ~= nil then return "list", false, kind(element) end
  if base == "lua_State" then return "skip" end
  if base == "lua_Object" or base == "void" then return "userdata" end
  if base == "std::string" or (base == "char" and pointer) then return "string" end
  if base == "bool" then return "bool" end
  local number = true
  for word in base:gmatch("[%w_]+") do
    if not NUMBER[word] then number = false end
  end
  if number then return "number" end
  return base, pointer
end

local function splitparams(params)
  local out, depth, current = {}, 0, ""
  for c in params:gmatch(".") do
    if c == "(" or c == "<" then depth = depth + 1 end
    if c == ")" or c == ">" then depth = depth - 1 end
    if c == "," and depth == 0 then
      out[#out + 1] = current
      current = ""
    else
      current = current .. c
    end
  end
  if trim(current) ~= "" then out[#out + 1] = current end
  return out
end

local function parseparams(params)
  local list = {}
  for _, param in ipairs(splitparams(params)) do
    param = trim(param:gsub("=.*$", ""))
    if param ~= "void" then
      -- The last word is the name unless the declaration is the type alone.
      local typ = param:match("^(.-[%s&*])[%w_]+$") or param
      local k, pointer, element = kind(typ)
      if k ~= "skip" then list[#list + 1] = {kind = k, pointer = pointer, element = element} end
    end
  end
  return list
end

local classes, order = {}, {}

local function parseclass(name, base, body)
  local class = {name = name, base = base, functions = {}, fields = {}}
  classes[name] = class
  order[#order + 1] = name
  for decl in body:gmatch("[^;]+") do
    decl = trim(decl:gsub("%s+", " "))
    local pre, params = decl:match("^(.-)%((.*)%)%s*[%w]*$")
    if pre ~= nil then
      local static = pre:find("^static ") ~= nil
      pre = trim(pre:gsub("static ", ""):gsub("tolua_outside ", ""):gsub("virtual ", ""))
      local luaname = pre:match("@%s*([%w_]+)$")
      local cname = luaname and pre:match("([%w_]+)%s*@") or pre:match("([%w_]*operator%W*)$") or pre:match("([%w_]+)$")
      luaname = luaname or cname
      local names = {}
      if cname == name then
        names = {"new_local", ".call"}
        static = true
      elseif cname == "operator[]" then
        names = {".geti"}
        if pre:find("&%s*operator") then names[2] = ".seti" end
      elseif OPERATORS[cname] then
        names = {OPERATORS[cname]}
      else
        names = {luaname}
      end
      local returned = trim(pre:gsub("operator.*$", ""))
      for _, lua in ipairs(names) do
        local list = parseparams(params)
        if lua == ".seti" then list[#list + 1] = {kind = kind(returned)} end
        class.functions[#class.functions + 1] = {name = lua, static = static, params = list}
      end
    elseif decl ~= "" and not decl:find("^static const ") then
      local typ, field, size = decl:match("^(.-)%s*([%w_]+)%s*%[%s*(%d+)%s*%]$")
      if typ == nil then typ, field = decl:match("^(.-[%s&*])([%w_]+)$") end
      if typ ~= nil then
        local static = typ:find("^static ") ~= nil
        typ = typ:gsub("^static ", "")
        class.fields[#class.fields + 1] = {name = field, kind = kind(typ), array = size ~= nil, static = static}
      end
    end
  end
end

for name, rest, body in strip(PACKAGES):gmatch("class%s+([%w_]+)([^{]*)(%b{})") do
  -- Without its braces: the first declaration must read as the others do.
  parseclass(name, rest:match("public%s+([%w_]+)"), body:sub(2, -2))
end

local function isa(name, target)
  while name ~= nil do
    if name == target then return true end
    name = classes[name] and classes[name].base
  end
  return false
end

------------------------------------------------------------------------------
-- Every function in the class tables has a declaration.

local unknown = {}
for _, name in ipairs(order) do
  local declared = {}
  for _, f in ipairs(classes[name].functions) do declared[f.name] = true end
  local class = _G[name]
  if type(class) == "table" then
    for key, value in pairs(class) do
      if type(key) == "string" and type(value) == "function" and not key:find("^__") and key ~= "new"
        and not declared[key] then
        unknown[#unknown + 1] = name .. "." .. key
      end
    end
  end
end
table.sort(unknown)
print("undeclared", #unknown, table.concat(unknown, " "))

------------------------------------------------------------------------------
-- Objects to call on.

local window = Window:Create("sweep", 0, 0, 64, 48, Window.Hidden)
local context = Context:Create(window)
local world = World:Create()
local gui = GUI:Create(context)
local instances = {Window = window, Context = context, World = world, GUI = gui, Widget = gui:GetBase()}
local makers = {
  Model = function() return Model:Box() end,
  Surface = function() return instances.Model:GetSurface(0) end,
  Pivot = function() return Pivot:Create() end,
  Camera = function() return Camera:Create() end,
  Listener = function() return Listener:Create() end,
  DirectionalLight = function() return DirectionalLight:Create() end,
  PointLight = function() return PointLight:Create() end,
  SpotLight = function() return SpotLight:Create() end,
  Probe = function() return Probe:Create() end,
  Sprite = function() return Sprite:Create() end,
  Emitter = function() return Emitter:Create(10) end,
  Material = function() return Material:Create() end,
  Decal = function() return Decal:Create(instances.Material) end,
  Texture = function() return Texture:Create(4, 4) end,
  Shape = function() return Shape:Box() end,
  Stream = function() return FileSystem:WriteFile("sweep.bin") end,
  Source = function() return Source:Create() end,
  Buffer = function() return Buffer:Create(16, 16, 1, 1) end,
  Font = function() return context:GetFont() end,
  Terrain = function() return Terrain:Create(64, true) end,
  VegetationLayer = function() return instances.Terrain:AddVegetationLayer() end,
  iVec4 = function() return instances.Widget:GetPadding() end,
  Shader = function() return Shader:Load("Shaders/Drawing/drawprimitive.shader") end,
  LensFlare = function() return LensFlare:Create() end,
  Joint = function() return Joint:Ball(0, 0, 0, Pivot:Create()) end,
  Image = function() return gui:LoadImage("Materials/Common/bfn.tex") end,
  GraphicsDriver = function() return GraphicsDriver:GetCurrent() end,
  Event = function()
    EventQueue:Emit(Event.WidgetAction, nil)
    return EventQueue:Wait()
  end,
  -- A short silent sound, written here.
  Sound = function()
    local function bytes(n, count)
      local out = ""
      for _ = 1, count do
        out = out .. string.char(n % 256)
        n = math.floor(n / 256)
      end
      return out
    end
    local file = io.open("sweep.wav", "wb")
    file:write("RIFF", bytes(40, 4), "WAVE", "fmt ", bytes(16, 4), bytes(1, 2), bytes(1, 2), bytes(22050, 4),
      bytes(44100, 4), bytes(2, 2), bytes(16, 2), "data", bytes(4, 4), bytes(0, 4))
    file:close()
    return Sound:Load("sweep.wav")
  end,
  -- Scripts make no brush; a scene's brush with a mass stays one
  -- (bindings.sh writes the scene).
  Brush = function()
    Map:Load("Maps/brushes.map")
    for i = 0, world:CountEntities() - 1 do
      local e = world:GetEntity(i)
      if e:GetClassName() == "Brush" then return e end
    end
  end,
  -- A vehicle needs a chassis with a body and a mass.
  Vehicle = function()
    local chassis = Pivot:Create()
    -- Not a class name: no call is made on it, and it stays to the end.
    instances.chassis = chassis
    local body = Shape:Box(0, 0, 0, 0, 0, 0, 2, 1, 4)
    chassis:SetShape(body)
    body:Release()
    chassis:SetMass(200)
    return Vehicle:Create(instances.chassis)
  end,
}
for _, name in ipairs({"Model", "Surface", "Pivot", "Camera", "Listener", "DirectionalLight", "PointLight",
  "SpotLight", "Probe", "Sprite", "Emitter", "Material", "Decal", "Texture", "Shape", "Stream", "Source",
  "Buffer", "Font", "Terrain", "VegetationLayer", "iVec4", "Shader", "LensFlare", "Joint", "Vehicle", "Image",
  "GraphicsDriver", "Event", "Sound", "Brush"}) do
  local ok, value = pcall(makers[name])
  if ok and value ~= nil then instances[name] = value else print("no maker", name, value) end
end
for _, name in ipairs(order) do
  if instances[name] == nil and type(_G[name]) == "table" and rawget(_G[name], "new_local") ~= nil then
    local ok, value = pcall(_G[name])
    if ok then instances[name] = value end
  end
end

-- An object of the class or of one derived from it.
local function instanceof(name)
  if instances[name] ~= nil then return instances[name] end
  for other, value in pairs(instances) do
    if isa(other, name) then return value end
  end
  return nil
end

------------------------------------------------------------------------------
-- The sweep.

local calls, lacking, unbound, swept = 0, {}, {}, {}

-- A number, or a list of numbers.
local function numeric(p) return p.kind == "number" or (p.kind == "list" and p.element == "number") end

-- A reference a call hands the script is given up at once (a Release the
-- script does not hold is refused); the objects swept on stay.
local held = {}
for _, value in pairs(instances) do held[value] = true end
local function keep(ok, ...)
  if not ok then return end
  for i = 1, select("#", ...) do
    local value = select(i, ...)
    if type(value) == "userdata" and not held[value] then
      local release = value.Release
      if type(release) == "function" then pcall(release, value) end
    end
  end
end

local function arguments(params, position, bad)
  local args = {}
  for i, p in ipairs(params) do
    local number = (position == i or position == 0) and bad or 0
    if p.kind == "number" then
      args[i] = number
    elseif p.kind == "string" then
      args[i] = "sweep"
    elseif p.kind == "bool" then
      args[i] = false
    elseif p.kind == "userdata" then
      args[i] = nil
    else
      -- Many engine calls refuse a missing object fatally, by design.
      local value = p.kind == "list" and (p.element == "number" and number or instanceof(p.element))
        or instanceof(p.kind)
      if value == nil then return nil end
      args[i] = p.kind == "list" and {value, value, value} or value
    end
  end
  return args
end

local function call(fn, self, params, label)
  local numbers = {}
  for i, p in ipairs(params) do
    if numeric(p) then numbers[#numbers + 1] = i end
  end
  print("sweep", label)
  local positions = {0}
  if #numbers > 1 then for _, i in ipairs(numbers) do positions[#positions + 1] = i end end
  for _, position in ipairs(positions) do
    for _, bad in ipairs(BAD) do
      local args = arguments(params, position, bad)
      if args == nil then
        lacking[#lacking + 1] = label
        return
      end
      calls = calls + 1
      keep(pcall(fn, self, unpack(args, 1, #params)))
    end
  end
  swept[label] = true
end

-- Every declaration that takes a number, skipped or not.
local declared = {}
for _, name in ipairs(order) do
  local class = classes[name]
  local tab = _G[name]
  for _, f in ipairs(class.functions) do
    local label = name .. "." .. f.name
    local takesnumber = false
    for _, p in ipairs(f.params) do takesnumber = takesnumber or numeric(p) end
    if takesnumber then declared[label] = true end
    local fn = type(tab) == "table" and rawget(tab, f.name)
    if not takesnumber or SKIP[label] ~= nil then
      -- Nothing to sweep, or not to be called.
    elseif type(fn) ~= "function" then
      unbound[#unbound + 1] = label
    elseif f.static then
      call(fn, tab, f.params, label)
    else
      local self = instanceof(name)
      if self ~= nil then call(fn, self, f.params, label) else lacking[#lacking + 1] = label end
    end
  end
  for _, field in ipairs(class.fields) do
    if field.kind == "number" then
      local label = name .. "." .. field.name
      local self = field.static and tab or instanceof(name)
      if self == nil then
        lacking[#lacking + 1] = label
      else
        print("sweep", label)
        for _, bad in ipairs(BAD) do
          calls = calls + 1
          if field.array then
            pcall(function() return self[field.name][bad] end)
            pcall(function() self[field.name][bad] = 1 end)
          else
            pcall(function() self[field.name] = bad end)
          end
        end
      end
    end
  end
end

-- What the objects' edges and ranges hold after the numbers above is drawn.
pcall(function() context:SetColor(0, 0, 0) context:Clear() world:Render() gui:Redraw(0, 0, 64, 48) context:Sync(false) end)

for _, name in ipairs({"Sound", "Image", "Vehicle", "Joint", "LensFlare", "Shader", "Terrain", "Buffer", "Source", "Stream", "Shape", "Texture", "Decal", "Material", "Emitter",
  "Sprite", "Probe", "SpotLight", "PointLight", "DirectionalLight", "Listener", "Camera", "Pivot", "Model"}) do
  if instances[name] ~= nil then pcall(instances[name].Release, instances[name]) end
  if name == "Vehicle" and instances.chassis ~= nil then pcall(instances.chassis.Release, instances.chassis) end
end

-- What was not reached, each list sorted; bindings.sh wants them empty.
local stale, unswept = {}, {}
for label, why in pairs(SKIP) do
  if not declared[label] or type(why) ~= "string" or why == "" then stale[#stale + 1] = label end
end
for label in pairs(declared) do
  if not swept[label] and SKIP[label] == nil then unswept[#unswept + 1] = label end
end
for _, list in ipairs({lacking, unbound, stale, unswept}) do table.sort(list) end
print("sweep calls", calls > 1000)
print("no object for", #lacking, table.concat(lacking, " "))
print("not bound", #unbound, table.concat(unbound, " "))
print("skips without a declaration or reason", #stale, table.concat(stale, " "))
print("not swept", #unswept, table.concat(unswept, " "))
print("the sweep is done")
