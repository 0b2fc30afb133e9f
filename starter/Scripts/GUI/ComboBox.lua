--A box showing the selected item of a list; a click opens the list below it.
--Pick an item by clicking it, by pressing on the box and releasing over the
--item, with the arrow keys or with the mouse wheel. Each selection the user
--makes emits WidgetAction with the item's index as data.
--The open list is drawn by a widget of its own made on the GUI's base widget
--at each opening, so it paints over everything. Clicks go to the earliest made
--of overlapping widgets, so a second, invisible widget made together with the
--box, right after it under the same parent, takes the clicks on the list.
--Both run this script with the style ListPart and the field "owner" set to
--the box's script table.

import("Scripts/GUI/Common.lua")
local Common = GUICommon

Script.ListPart = 16384

local Units = Common.Units

function Script:Start()
	self.style = 0
	self.open = false
	self.hot = -1
	self.pressed = false
	self.focused = false
	local widget = self.widget
	if widget:GetStyle() == self.ListPart then return end
	local parent = widget:GetParent()
	if parent ~= nil then
		self.catcher = self:MakePart(0, 0, 1, 1, parent)
		if self.catcher ~= nil then self.catcher:Hide() end
	end
end

function Script:MakePart(x, y, width, height, parent)
	local part = Widget:Create(x, y, width, height, parent, self.ListPart)
	part:SetScript(self.widget:GetScript())
	if part.script == nil then
		part:Release()
		return nil
	end
	part.script.owner = self
	return part
end

function Script:SetStyle(style)
	self.style = style
end

function Script:RowHeight()
	local gui = self.widget:GetGUI()
	return gui:GetFontHeight() + math.floor(6 * gui:GetScale())
end

--The box's own list: made on the first opening, shown and hidden afterwards.
function Script:OpenList()
	local widget = self.widget
	local gui = widget:GetGUI()
	local count = widget:CountItems()
	if gui == nil or count == 0 or self.open then return end
	local base = gui:GetBase()
	local position = widget:GetPosition(true)
	local size = widget:GetSize(true)
	local basesize = base:GetSize(true)
	local rows = count * self:RowHeight() + 2
	local top = position.y + size.y
	--Open upward when the list does not fit below the box.
	if top + rows > basesize.y and position.y - rows >= 0 then top = position.y - rows end
	local x, y, width, height = Units(gui, position.x), Units(gui, top), Units(gui, size.x), Units(gui, rows) + 1
	--A new list each time, so that it is the newest widget and paints last.
	if self.list ~= nil then self.list:Release() end
	self.list = self:MakePart(x, y, width, height, base)
	if self.list == nil then return end
	if self.catcher ~= nil then
		local mine = widget:GetPosition(false)
		self.catcher:SetLayout(mine.x, mine.y + Units(gui, top - position.y), width, height)
		self.catcher:Show()
	end
	self.open = true
	self.hot = widget:GetSelectedItem()
	self.list:Redraw()
	widget:Redraw()
end

function Script:CloseList()
	if not self.open then return end
	self.open = false
	if self.list ~= nil then self.list:Hide() end
	if self.catcher ~= nil then self.catcher:Hide() end
	self.widget:Redraw()
end

function Script:Choose(index)
	self:CloseList()
	Common.Choose(self, index)
end

--The list row under a point given in the box's own pixels, or -1.
function Script:RowAt(x, y)
	if not self.open or self.list == nil then return -1 end
	local mine = self.widget:GetPosition(true)
	local theirs = self.list:GetPosition(true)
	local size = self.list:GetSize(true)
	local lx, ly = x + mine.x - theirs.x, y + mine.y - theirs.y
	if lx < 0 or ly < 1 or lx >= size.x or ly >= size.y - 1 then return -1 end
	local row = math.floor((ly - 1) / self:RowHeight())
	if row >= self.widget:CountItems() then return -1 end
	return row
end

function Script:SetHot(row)
	if row == self.hot then return end
	self.hot = row
	if self.list ~= nil then self.list:Redraw() end
end

function Script:MouseDown(button, x, y)
	if self.owner ~= nil then
		if button == Mouse.Left and not self.owner.dead then
			local owner = self.owner
			local row = math.floor((y - 1) / owner:RowHeight())
			owner:Choose(row)
		end
		return
	end
	self.focused = true
	if button ~= Mouse.Left then return end
	self.pressed = true
	if self.open then self:CloseList() else self:OpenList() end
end

function Script:MouseMove(x, y)
	if self.owner ~= nil then
		if not self.owner.dead then self.owner:SetHot(math.floor((y - 1) / self.owner:RowHeight())) end
		return
	end
	local row = self:RowAt(x, y)
	if row >= 0 then self:SetHot(row) end
end

function Script:MouseLeave(x, y)
	if self.owner ~= nil and not self.owner.dead then self.owner:SetHot(-1) end
end

function Script:MouseUp(button, x, y)
	if self.owner ~= nil or button ~= Mouse.Left then return end
	self.pressed = false
	--Releasing over the list after pressing on the box picks that item.
	local row = self:RowAt(x, y)
	if row >= 0 then self:Choose(row) end
end

function Script:MouseWheel(delta)
	if self.widget:Disabled() then return end
	if self.owner ~= nil then return end
	local index = self.widget:GetSelectedItem() + delta
	if index >= 0 and index < self.widget:CountItems() then self:Choose(index) end
end

function Script:KeyDown(key)
	if self.widget:Disabled() then return end
	if self.owner ~= nil then return end
	local widget = self.widget
	if self.open then
		if key == Key.Up then self:SetHot(math.max(0, self.hot - 1)) end
		if key == Key.Down then self:SetHot(math.min(widget:CountItems() - 1, self.hot + 1)) end
		if key == Key.Enter or key == Key.Space then
			if self.hot >= 0 then self:Choose(self.hot) else self:CloseList() end
		end
		if key == Key.Escape then self:CloseList() end
		return
	end
	if key == Key.Up and widget:GetSelectedItem() > 0 then self:Choose(widget:GetSelectedItem() - 1) end
	if key == Key.Down and widget:GetSelectedItem() < widget:CountItems() - 1 then self:Choose(widget:GetSelectedItem() + 1) end
	if key == Key.Space then self:OpenList() end
end

function Script:GainFocus()
	if self.owner ~= nil then return end
	Common.Focus.GainFocus(self)
end

function Script:LoseFocus()
	if self.owner ~= nil then return end
	self.focused = false
	self.pressed = false
	self:CloseList()
	self.widget:Redraw()
end

--Called when the box's script goes or the box is destroyed. The parts may be
--in the middle of being destroyed with the box's parent, so they are only
--hidden and told that the box is gone; the tree frees them with their parents.
function Script:Delete()
	if self.owner ~= nil then return end
	self.dead = true
	if self.open then
		self.open = false
		if self.list ~= nil then self.list:Hide() end
		if self.catcher ~= nil then self.catcher:Hide() end
	end
	self.list = nil
	self.catcher = nil
end

function Script:AddItem(index)
	if self.owner == nil and self.open then
		self:CloseList()
	end
end

function Script:SelectItem(index)
end

function Script:DrawList(x, y, width, height)
	local owner = self.owner
	local box = owner.widget
	local widget = self.widget
	local gui = widget:GetGUI()
	local position = widget:GetPosition(true)
	local size = widget:GetSize(true)
	local row = owner:RowHeight()
	gui:SetColor(0.14, 0.15, 0.17, 1)
	gui:DrawRect(position.x, position.y, size.x, size.y)
	local selected = box:GetSelectedItem()
	local pad = math.floor(6 * gui:GetScale())
	for i = 0, box:CountItems() - 1 do
		local top = position.y + 1 + i * row
		if i == owner.hot then
			gui:SetColor(0.25, 0.45, 0.8, 1)
			gui:DrawRect(position.x + 1, top, size.x - 2, row)
		end
		if i == selected then gui:SetColor(1, 1, 1, 1) else gui:SetColor(0.85, 0.85, 0.85, 1) end
		gui:DrawText(box:GetItemText(i), position.x + pad, top, size.x - pad * 2, row, Text.VCenter)
	end
	gui:SetColor(0.35, 0.6, 0.95, 1)
	gui:DrawRect(position.x, position.y, size.x, size.y, 1)
end

function Script:Draw(x, y, width, height)
	local widget = self.widget
	local gui = widget:GetGUI()
	if gui == nil then return end
	if self.owner ~= nil then
		if not self.owner.dead and self.owner.list == widget then self:DrawList(x, y, width, height) end
		return
	end
	if widget:GetStyle() == self.ListPart then return end
	local position = widget:GetPosition(true)
	local size = widget:GetSize(true)
	local scale = gui:GetScale()
	local radius = math.floor(3 * scale)
	if widget:Disabled() then gui:SetColor(0.22, 0.22, 0.24, 1) else gui:SetColor(0.28, 0.29, 0.32, 1) end
	gui:DrawRect(position.x, position.y, size.x, size.y, 0, radius)
	if self.focused or self.open then gui:SetColor(0.35, 0.6, 0.95, 1) else gui:SetColor(0.12, 0.12, 0.14, 1) end
	gui:DrawRect(position.x, position.y, size.x, size.y, 1, radius)
	local arrow = math.floor(8 * scale)
	local ax = position.x + size.x - arrow - math.floor(8 * scale)
	local ay = position.y + math.floor((size.y - arrow / 2) / 2)
	if widget:Disabled() then gui:SetColor(0.5, 0.5, 0.5, 1) else gui:SetColor(0.85, 0.85, 0.85, 1) end
	if self.open then
		gui:DrawPolygon(ax, ay + arrow / 2, ax + arrow, ay + arrow / 2, ax + arrow / 2, ay, 0)
	else
		gui:DrawPolygon(ax, ay, ax + arrow, ay, ax + arrow / 2, ay + arrow / 2, 0)
	end
	local selected = widget:GetSelectedItem()
	if selected >= 0 and selected < widget:CountItems() then
		local pad = math.floor(6 * scale)
		gui:DrawText(widget:GetItemText(selected), position.x + pad, position.y, ax - position.x - pad * 2, size.y, Text.VCenter)
	end
end
