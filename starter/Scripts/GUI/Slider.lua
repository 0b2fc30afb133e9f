--A knob on a track that picks a whole number. The widget's range (SetRange)
--gives the lowest and highest number; the widget's slider value counts from
--the lowest, so it runs from 0 to max - min. Styles:
--  0  horizontal
--  1  vertical (the lowest number at the top)
--Dragging the knob, clicking the track, the mouse wheel and the arrow keys
--move it; each change made by the user emits WidgetAction with the new
--slider value as data.

import("Scripts/GUI/Common.lua")
local Common = GUICommon

Script.Horizontal = 0
Script.Vertical = 1

function Script:Start()
	self.style = 0
	self.dragging = false
	self.hovered = false
	self.focused = false
end

function Script:SetStyle(style)
	self.style = style
end

function Script:IsVertical()
	return (self.style or 0) % 2 == 1
end

function Script:Span()
	local range = self.widget:GetRange()
	return math.max(0, range.y - range.x)
end

--The knob's size and the length the knob's near edge can travel, in pixels.
function Script:Metrics()
	local size = self.widget:GetSize(true)
	local length, thickness = size.x, size.y
	if self:IsVertical() then length, thickness = size.y, size.x end
	local knob = math.max(6, math.min(thickness, math.floor(length / 4)))
	return knob, math.max(1, length - knob), thickness
end

--Sets the value from a script or a gesture; a change the user made is announced.
function Script:Change(value)
	local span = self:Span()
	value = math.max(0, math.min(span, math.floor(value + 0.5)))
	if value == self.widget:GetSliderValue() then return end
	self.widget:SetSliderValue(value)
	EventQueue:Emit(Event.WidgetAction, self.widget, value)
end

function Script:ValueAt(x, y)
	local knob, travel = self:Metrics()
	local along = self:IsVertical() and y or x
	return (along - knob / 2) / travel * self:Span()
end

function Script:MouseDown(button, x, y)
	--A click gives the focus without a GainFocus call.
	self.focused = true
	if button ~= Mouse.Left then self.widget:Redraw() return end
	self.dragging = true
	self:Change(self:ValueAt(x, y))
	self.widget:Redraw()
end

function Script:MouseMove(x, y)
	if self.dragging then self:Change(self:ValueAt(x, y)) end
end

function Script:MouseUp(button, x, y)
	if button ~= Mouse.Left or not self.dragging then return end
	self.dragging = false
	self.widget:Redraw()
end

Common.Mix(Script, Common.Hover)

function Script:MouseWheel(delta)
	if self.widget:Disabled() then return end
	self:Change(self.widget:GetSliderValue() + delta)
end

function Script:KeyDown(key)
	if self.widget:Disabled() then return end
	local value = self.widget:GetSliderValue()
	if key == Key.Left or key == Key.Up then self:Change(value - 1) end
	if key == Key.Right or key == Key.Down then self:Change(value + 1) end
	if key == Key.PageUp then self:Change(value - math.max(1, math.floor(self:Span() / 10))) end
	if key == Key.PageDown then self:Change(value + math.max(1, math.floor(self:Span() / 10))) end
	if key == Key.Home then self:Change(0) end
	if key == Key.End then self:Change(self:Span()) end
end

Common.Mix(Script, Common.Focus)

function Script:LoseFocus()
	self.dragging = false
	Common.Focus.LoseFocus(self)
end

function Script:Draw(x, y, width, height)
	local widget = self.widget
	local gui = widget:GetGUI()
	if gui == nil then return end
	local position = widget:GetPosition(true)
	local knob, travel, thickness = self:Metrics()
	local span = self:Span()
	local offset = 0
	if span > 0 then offset = math.floor(math.min(widget:GetSliderValue(), span) / span * travel + 0.5) end
	local groove = math.max(2, math.floor(thickness / 5))
	local disabled = widget:Disabled()

	local gx, gy, gw, gh, kx, ky, kw, kh
	if self:IsVertical() then
		gx, gy, gw, gh = position.x + math.floor((thickness - groove) / 2), position.y + math.floor(knob / 2), groove, travel
		kx, ky, kw, kh = position.x, position.y + offset, thickness, knob
	else
		gx, gy, gw, gh = position.x + math.floor(knob / 2), position.y + math.floor((thickness - groove) / 2), travel, groove
		kx, ky, kw, kh = position.x + offset, position.y, knob, thickness
	end
	gui:SetColor(0.1, 0.1, 0.12, 1)
	gui:DrawRect(gx, gy, gw, gh, 0, math.floor(groove / 2))
	if not disabled then
		gui:SetColor(0.3, 0.55, 0.9, 1)
		if self:IsVertical() then
			gui:DrawRect(gx, gy, gw, offset, 0, math.floor(groove / 2))
		else
			gui:DrawRect(gx, gy, offset, gh, 0, math.floor(groove / 2))
		end
	end
	local radius = math.floor(math.min(kw, kh) / 3)
	if disabled then
		gui:SetColor(0.3, 0.3, 0.32, 1)
	elseif self.dragging then
		gui:SetColor(0.6, 0.75, 1, 1)
	elseif self.hovered then
		gui:SetColor(0.82, 0.84, 0.88, 1)
	else
		gui:SetColor(0.7, 0.72, 0.76, 1)
	end
	gui:DrawRect(kx, ky, kw, kh, 0, radius)
	if self.focused then gui:SetColor(0.35, 0.6, 0.95, 1) else gui:SetColor(0.12, 0.12, 0.14, 1) end
	gui:DrawRect(kx, ky, kw, kh, 1, radius)
end
