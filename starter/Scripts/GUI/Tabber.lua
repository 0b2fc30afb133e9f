--A row of tabs along the top, one for each item, over a client area that
--holds the pages (child widgets; the program shows the page of the selected
--tab). Clicking a tab, or Left and Right while the tabber has the focus,
--selects it and emits WidgetAction with the tab's index as data.

import("Scripts/GUI/Common.lua")
local Common = GUICommon

function Script:Start()
	self.style = 0
	self.hot = -1
	self.focused = false
	self:UpdatePadding()
end

function Script:SetStyle(style)
	self.style = style
end

--The tab row's height in widget units; the client area starts below it.
function Script:TabHeight()
	local gui = self.widget:GetGUI()
	if gui == nil then return 24 end
	return Common.Units(gui, gui:GetFontHeight() + 10 * gui:GetScale())
end

function Script:UpdatePadding()
	self.widget:SetPadding(1, 1, self:TabHeight() + 1, 1)
end

--The tabs' left and right edges in pixels from the widget's left edge.
function Script:TabEdges()
	local widget = self.widget
	local gui = widget:GetGUI()
	local edges = {}
	local left = 0
	local pad = math.floor(12 * gui:GetScale())
	for i = 0, widget:CountItems() - 1 do
		local width = gui:GetTextWidth(widget:GetItemText(i)) + pad * 2
		edges[i] = {left, left + width}
		left = left + width
	end
	return edges
end

function Script:TabAt(x, y)
	local gui = self.widget:GetGUI()
	if gui == nil or y < 0 or y >= self:TabHeight() * gui:GetScale() then return -1 end
	for i, edge in pairs(self:TabEdges()) do
		if x >= edge[1] and x < edge[2] then return i end
	end
	return -1
end

Script.Choose = Common.Choose

function Script:AddItem(index)
	--The first tab is selected as it arrives, so a tab is always chosen.
	if index == 0 and self.widget:GetSelectedItem() < 0 then self.widget:SelectItem(0) end
end

function Script:SelectItem(index)
end

function Script:MouseDown(button, x, y)
	self.focused = true
	if button == Mouse.Left then self:Choose(self:TabAt(x, y)) end
	self.widget:Redraw()
end

function Script:MouseMove(x, y)
	local hot = self:TabAt(x, y)
	if hot ~= self.hot then
		self.hot = hot
		self.widget:Redraw()
	end
end

function Script:MouseLeave(x, y)
	self.hot = -1
	self.widget:Redraw()
end

function Script:KeyDown(key)
	if self.widget:Disabled() then return end
	local selected = self.widget:GetSelectedItem()
	if key == Key.Left then self:Choose(selected - 1) end
	if key == Key.Right then self:Choose(selected + 1) end
end

Common.Mix(Script, Common.Focus)

function Script:Draw(x, y, width, height)
	local widget = self.widget
	local gui = widget:GetGUI()
	if gui == nil then return end
	local position = widget:GetPosition(true)
	local size = widget:GetSize(true)
	local tabheight = math.floor(self:TabHeight() * gui:GetScale() + 0.5)
	local radius = math.floor(3 * gui:GetScale())

	--The tabs first; the page's frame then cuts their lower corners off, and the
	--selected tab is joined to the page by clearing the frame beneath it.
	local selected = widget:GetSelectedItem()
	local edges = self:TabEdges()
	for i, edge in pairs(edges) do
		local left = position.x + edge[1]
		local tabwidth = edge[2] - edge[1]
		local top = position.y + (i == selected and 0 or math.floor(3 * gui:GetScale()))
		if i == selected then
			gui:SetColor(0.2, 0.21, 0.23, 1)
		elseif i == self.hot then
			gui:SetColor(0.3, 0.31, 0.34, 1)
		else
			gui:SetColor(0.25, 0.26, 0.28, 1)
		end
		gui:DrawRect(left, top, tabwidth, position.y + tabheight - top + radius, 0, radius)
		if i == selected and self.focused then gui:SetColor(0.35, 0.6, 0.95, 1) else gui:SetColor(0.4, 0.4, 0.45, 1) end
		gui:DrawRect(left, top, tabwidth, position.y + tabheight - top + radius, 1, radius)
		if widget:Disabled() then gui:SetColor(0.5, 0.5, 0.5, 1) else gui:SetColor(0.9, 0.9, 0.9, 1) end
		gui:DrawText(widget:GetItemText(i), left, top, tabwidth, position.y + tabheight - top, Text.Center + Text.VCenter)
	end
	gui:SetColor(0.2, 0.21, 0.23, 1)
	gui:DrawRect(position.x, position.y + tabheight, size.x, size.y - tabheight)
	gui:SetColor(0.4, 0.4, 0.45, 1)
	gui:DrawRect(position.x, position.y + tabheight, size.x, size.y - tabheight, 1)
	local edge = edges[selected]
	if edge ~= nil then
		gui:SetColor(0.2, 0.21, 0.23, 1)
		gui:DrawLine(position.x + edge[1] + 1, position.y + tabheight, position.x + edge[2] - 2, position.y + tabheight)
	end
end
