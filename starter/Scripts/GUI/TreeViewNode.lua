--One node of a TreeView: a row with the widget's text, and below it, while
--the node is open, its child nodes. A click on the arrow (or a double click on
--the row, or Right and Left while it has the focus) opens and closes it; see
--TreeView.lua for the events. A node starts open. Its open state is kept
--here; the widget's Collapse and Expand close and open it too (a widget the
--engine holds collapsed no longer takes clicks, so gestures leave that flag
--alone).

import("Scripts/GUI/Common.lua")
local Common = GUICommon

function Script:Start()
	self.style = 0
	self.expanded = true
	self.IsTreeViewNode = true
	self.focused = false
	local tree = self:Tree()
	if tree ~= nil then tree.script:Arrange() end
end

function Script:SetStyle(style)
	self.style = style
end

--The tree view above this node, or nil.
function Script:Tree()
	local parent = self.widget:GetParent()
	while parent ~= nil do
		if parent.script ~= nil and parent.script.IsTreeView then return parent end
		parent = parent:GetParent()
	end
	return nil
end

function Script:Nodes()
	return Common.MarkedChildren(self.widget, "IsTreeViewNode")
end

function Script:RowHeight()
	local tree = self:Tree()
	if tree == nil then return 20 end
	return tree.script:RowHeight()
end

--The height of the node with its open subtree, in widget units.
function Script:Measure()
	local height = self:RowHeight()
	if self.expanded then
		for _, node in ipairs(self:Nodes()) do height = height + node.script:Measure() end
	end
	return height
end

function Script:Arrange(width)
	local tree = self:Tree()
	local indent = tree ~= nil and tree.script:Indent() or 16
	local y = self:RowHeight()
	for _, node in ipairs(self:Nodes()) do
		local height = node.script:Measure()
		node:SetLayout(indent, y, width - indent, height)
		--Closed: the children all wait below the node's own rectangle, unseen.
		if self.expanded then y = y + height end
		node.script:Arrange(width - indent)
	end
end

function Script:SetOpen(open, announce)
	if self.expanded == open then return end
	self.expanded = open
	local tree = self:Tree()
	if tree ~= nil then tree.script:Arrange() end
	if announce then EventQueue:Emit(open and Event.WidgetOpen or Event.WidgetClose, self.widget) end
end

function Script:Expand()
	self:SetOpen(true, false)
end

function Script:Collapse()
	self:SetOpen(false, false)
end

function Script:AddItem(index)
end

function Script:SetText(text)
end

function Script:ArrowWidth()
	local gui = self.widget:GetGUI()
	return math.floor(16 * (gui ~= nil and gui:GetScale() or 1))
end

function Script:MouseDown(button, x, y)
	self.focused = true
	local gui = self.widget:GetGUI()
	if gui == nil or button ~= Mouse.Left then return end
	if y >= self:RowHeight() * gui:GetScale() then return end
	if x < self:ArrowWidth() and #self:Nodes() > 0 then
		self:SetOpen(not self.expanded, true)
	end
	local tree = self:Tree()
	if tree ~= nil then tree.script:Select(self.widget, true) end
end

function Script:DoubleClick(button, x, y)
	local gui = self.widget:GetGUI()
	if gui == nil or button ~= Mouse.Left or y >= self:RowHeight() * gui:GetScale() then return end
	if x >= self:ArrowWidth() and #self:Nodes() > 0 then self:SetOpen(not self.expanded, true) end
	local tree = self:Tree()
	if tree ~= nil then EventQueue:Emit(Event.WidgetAction, tree, 0, 0, 0, 0, 0, self.widget) end
end

function Script:KeyDown(key)
	if self.widget:Disabled() then return end
	local tree = self:Tree()
	if tree == nil then return end
	if key == Key.Right and #self:Nodes() > 0 then self:SetOpen(true, true) end
	if key == Key.Left then self:SetOpen(false, true) end
	if key == Key.Up then tree.script:Step(self.widget, -1) end
	if key == Key.Down then tree.script:Step(self.widget, 1) end
	if key == Key.Enter then EventQueue:Emit(Event.WidgetAction, tree, 0, 0, 0, 0, 0, self.widget) end
end

Common.Mix(Script, Common.Focus)

function Script:Draw(x, y, width, height)
	local widget = self.widget
	local gui = widget:GetGUI()
	if gui == nil then return end
	local position = widget:GetPosition(true)
	local size = widget:GetSize(true)
	local scale = gui:GetScale()
	local row = math.floor(self:RowHeight() * scale + 0.5)
	local tree = self:Tree()
	local selected = tree ~= nil and tree.script.selected == widget
	if selected then
		if self.focused then gui:SetColor(0.25, 0.45, 0.8, 1) else gui:SetColor(0.25, 0.3, 0.4, 1) end
		gui:DrawRect(position.x, position.y, size.x, row)
	end
	local arrow = self:ArrowWidth()
	if #self:Nodes() > 0 then
		local s = math.floor(8 * scale)
		local ax = position.x + math.floor((arrow - s) / 2)
		local ay = position.y + math.floor((row - s) / 2)
		gui:SetColor(0.75, 0.75, 0.78, 1)
		if self.expanded then
			gui:DrawPolygon(ax, ay + s / 4, ax + s, ay + s / 4, ax + s / 2, ay + s * 3 / 4, 0)
		else
			gui:DrawPolygon(ax + s / 4, ay, ax + s * 3 / 4, ay + s / 2, ax + s / 4, ay + s, 0)
		end
	end
	if widget:Disabled() then gui:SetColor(0.5, 0.5, 0.5, 1) else gui:SetColor(0.9, 0.9, 0.9, 1) end
	gui:DrawText(widget:GetText(), position.x + arrow, position.y, size.x - arrow, row, Text.VCenter)
end
