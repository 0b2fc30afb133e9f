-- The floor, the unit boxes and the stepper the physics, physics-hook and joint
-- script cases share (copied into each case's Scripts/Scene.lua ahead of its
-- own functions).
-- A square floor, its top at 0 (40 wide unless given).
function MakeFloor(width)
  width = width or 40
  local floor = Pivot:Create()
  local shape = Shape:Box(0, 0, 0, 0, 0, 0, width, 1, width)
  floor:SetShape(shape)
  shape:Release()
  floor:SetPosition(0, -0.5, 0)
  floor:SetCollisionType(Collision.Scene)
  floor:SetKeyValue("name", "floor")
  return floor
end

function MakeBox(x, y, z, name)
  local box = Pivot:Create()
  local shape = Shape:Box()
  box:SetShape(shape)
  shape:Release()
  box:SetPosition(x, y, z)
  box:SetMass(1)
  box:SetCollisionType(Collision.Prop)
  box:SetKeyValue("name", name or "box")
  return box
end

-- A box of the given size and mass, its centre at (x, y, z).
function MakeBody(x, y, z, w, h, d, mass)
  local body = Pivot:Create()
  local shape = Shape:Box(0, 0, 0, 0, 0, 0, w, h, d)
  body:SetShape(shape)
  shape:Release()
  body:SetPosition(x, y, z)
  body:SetMass(mass)
  body:SetCollisionType(Collision.Prop)
  return body
end

-- Steps the world on fixed game time, one frame of Time:Step(60) (16 whole
-- milliseconds) at a time however fast the machine runs, until done() answers
-- true or the frames of that many seconds have run; each(), when given, runs
-- before every frame.
function StepUntil(world, done, seconds, each)
  for _ = 1, math.ceil(seconds * 60) do
    if each then each() end
    Time:Step(60)
    world:Update()
    if done() then return true end
  end
  return false
end
