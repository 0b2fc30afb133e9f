--A scrolling tree of nodes. The nodes are TreeViewNode widgets made on the
--tree view (the top level) or on other nodes (their children); the tree view
--lays them out itself, whatever place and size they were made with.
--Clicking a node selects it and emits WidgetSelect with the tree view as the
--source and the node as the extra object; a double click, or Enter on the
--selected node, emits WidgetAction the same way. Opening and closing a node
--emit WidgetOpen and WidgetClose with the node as the source.

import("Scripts/GUI/Common.lua")
local Common = GUICommon

function Script:Start()
	self.style = 0
	self.scroll = 0
	self.selected = nil
	self.IsTreeView = true
	self.widget:SetPadding(1, 1, 1, 1)
end

function Script:SetStyle(style)
	self.style = style
end

function Script:RowHeight()
	local gui = self.widget:GetGUI()
	if gui == nil then return 20 end
	return Common.Units(gui, gui:GetFontHeight() + 6 * gui:GetScale())
end

function Script:Indent()
	return 16
end

local function Nodes(widget)
	return Common.MarkedChildren(widget, "IsTreeViewNode")
end

--Places every node: the tree's own nodes stacked from the top, each node
--placing its children inside its own rectangle below its row.
function Script:Arrange()
	local widget = self.widget
	local client = widget:GetClientSize(false)
	local nodes, heights = Nodes(widget), {}
	local total = 0
	for i, node in ipairs(nodes) do
		heights[i] = node.script:Measure()
		total = total + heights[i]
	end
	self.scroll = math.max(0, math.min(self.scroll or 0, total - client.y))
	local y = -self.scroll
	widget:Lock()
	for i, node in ipairs(nodes) do
		local height = heights[i]
		node:SetLayout(0, y, client.x, height)
		node.script:Arrange(client.x)
		y = y + height
	end
	widget:Unlock()
	widget:Redraw()
end

--The nodes a reader sees, top to bottom.
function Script:VisibleNodes()
	local list = {}
	local function walk(widget)
		for _, node in ipairs(Nodes(widget)) do
			list[#list + 1] = node
			if node.script.expanded then walk(node) end
		end
	end
	walk(self.widget)
	return list
end

function Script:Select(node, announce)
	local old = self.selected
	if old == node then return end
	self.selected = node
	if old ~= nil and old.script ~= nil then old:Redraw() end
	if node ~= nil then node:Redraw() end
	if announce and node ~= nil then EventQueue:Emit(Event.WidgetSelect, self.widget, 0, 0, 0, 0, 0, node) end
end

--Moves the selection up or down the visible nodes and hands it the focus.
function Script:Step(node, direction)
	local list = self:VisibleNodes()
	for i, candidate in ipairs(list) do
		if candidate == node then
			local target = list[i + direction]
			if target ~= nil then
				self:Select(target, true)
				local gui = self.widget:GetGUI()
				if gui ~= nil then gui:SetFocus(target) end
				self:ScrollTo(target)
			end
			return
		end
	end
end

function Script:ScrollTo(node)
	local top = node:GetPosition(true).y - self.widget:GetPosition(true).y
	local gui = self.widget:GetGUI()
	local scale = gui ~= nil and gui:GetScale() or 1
	local row = self:RowHeight() * scale
	local height = self.widget:GetClientSize(true).y
	if top < 0 then
		self.scroll = self.scroll + math.floor(top / scale)
		self:Arrange()
	elseif top + row > height then
		self.scroll = self.scroll + math.ceil((top + row - height) / scale)
		self:Arrange()
	end
end

function Script:Resize(width, height)
	self:Arrange()
end

function Script:MouseWheel(delta)
	self.scroll = (self.scroll or 0) + delta * self:RowHeight()
	self:Arrange()
end

function Script:MouseDown(button, x, y)
	if button == Mouse.Left then self:Select(nil, false) end
end

function Script:Draw(x, y, width, height)
	local widget = self.widget
	local gui = widget:GetGUI()
	if gui == nil then return end
	local position = widget:GetPosition(true)
	local size = widget:GetSize(true)
	gui:SetColor(0.12, 0.12, 0.14, 1)
	gui:DrawRect(position.x, position.y, size.x, size.y)
	gui:SetColor(0.4, 0.4, 0.45, 1)
	gui:DrawRect(position.x, position.y, size.x, size.y, 1)
end
