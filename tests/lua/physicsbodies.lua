-- The floor and the unit boxes the physics script cases stand on (copied
-- into each case's Scripts/Scene.lua ahead of its own functions).
function MakeFloor()
  local floor = Pivot:Create()
  local shape = Shape:Box(0, 0, 0, 0, 0, 0, 40, 1, 40)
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
