--A push button, a check box, a radio button or a toggle button, chosen by the
--style (bits may be combined with OK and Cancel):
--  0   push button: a left click released over it emits WidgetAction
--  1   check box: each click flips the state between 0 and Widget.SelectedState
--      and emits WidgetAction with data 1 (checked) or 0 (cleared)
--  2   radio button: a click selects it, clears the radio buttons beside it
--      (same parent) and emits WidgetAction with data 1
--  4   toggle button: a push button that stays down; like a check box
--  8   OK: Enter anywhere in the GUI presses it
--  16  Cancel: Escape anywhere in the GUI presses it
--Space presses the button while it has the keyboard focus.

import("Scripts/GUI/Common.lua")
local Common = GUICommon

Script.Push = 0
Script.Checkbox = 1
Script.Radio = 2
Script.Toggle = 4
Script.OKButton = 8
Script.CancelButton = 16

local function Rect(widget)
	local position = widget:GetPosition(true)
	local size = widget:GetSize(true)
	return position.x, position.y, size.x, size.y
end

local function Inside(widget, x, y)
	local size = widget:GetSize(true)
	return x >= 0 and y >= 0 and x < size.x and y < size.y
end

function Script:Start()
	self.pressed = false
	self.hovered = false
	self.focused = false
	self.style = 0
end

--Enter and Escape reach every widget through the GUI's OK and Cancel calls,
--which stop at the first widget that has the function: so only an OK or a
--Cancel button carries one.
local function PressOK(self)
	if self.widget:Hidden() or self.widget:Disabled() then return end
	self:Activate()
end

function Script:SetStyle(style)
	self.style = style
	self.OK = math.floor(style / 8) % 2 == 1 and PressOK or nil
	self.Cancel = math.floor(style / 16) % 2 == 1 and PressOK or nil
end

function Script:Kind()
	local style = self.style or 0
	if style % 2 == 1 then return "checkbox" end
	if math.floor(style / 2) % 2 == 1 then return "radio" end
	if math.floor(style / 4) % 2 == 1 then return "toggle" end
	return "push"
end

function Script:Checked()
	return self.widget:GetState() == Widget.SelectedState
end

--What a completed press does: the kind decides the new state and the event.
function Script:Activate()
	local widget = self.widget
	if widget:Disabled() then return end
	local kind = self:Kind()
	if kind == "checkbox" or kind == "toggle" then
		if self:Checked() then widget:SetState(0) else widget:SetState(Widget.SelectedState) end
		EventQueue:Emit(Event.WidgetAction, widget, self:Checked() and 1 or 0)
	elseif kind == "radio" then
		local parent = widget:GetParent()
		if parent ~= nil then
			for i = 0, parent:CountChildren() - 1 do
				local other = parent:GetChild(i)
				if other ~= widget and other:GetScript() == widget:GetScript() and other.script ~= nil
					and other.script.Kind ~= nil and other.script:Kind() == "radio" then
					other:SetState(0)
				end
			end
		end
		widget:SetState(Widget.SelectedState)
		EventQueue:Emit(Event.WidgetAction, widget, 1)
	else
		EventQueue:Emit(Event.WidgetAction, widget, 0)
	end
end

Common.Mix(Script, Common.Hover)

function Script:MouseDown(button, x, y)
	--A click gives the focus without a GainFocus call.
	self.focused = true
	if button ~= Mouse.Left then self.widget:Redraw() return end
	self.pressed = true
	self.hovered = true
	self.widget:Redraw()
end

--A pressed button follows the drag: it looks pressed only while the pointer is over it.
function Script:MouseMove(x, y)
	local over = Inside(self.widget, x, y)
	if over ~= self.hovered then
		self.hovered = over
		self.widget:Redraw()
	end
end

function Script:MouseUp(button, x, y)
	if button ~= Mouse.Left or not self.pressed then return end
	self.pressed = false
	self.widget:Redraw()
	if Inside(self.widget, x, y) then self:Activate() end
end

--Space presses the focused button; Enter is the OK button's key.
function Script:KeyDown(key)
	if key == Key.Space then self:Activate() end
end

Common.Mix(Script, Common.Focus)

function Script:LoseFocus()
	self.pressed = false
	Common.Focus.LoseFocus(self)
end

function Script:SetText(text)
end

function Script:DrawText(gui, text, x, y, width, height, flags)
	if self.widget:Disabled() then gui:SetColor(0.5, 0.5, 0.5, 1) else gui:SetColor(0.92, 0.92, 0.92, 1) end
	gui:DrawText(text, x, y, width, height, flags)
end

function Script:DrawMark(gui, x, y, width, height, scale)
	local kind = self:Kind()
	local box = math.floor(math.min(14 * scale, height))
	local top = y + math.floor((height - box) / 2)
	local radius = kind == "radio" and math.floor(box / 2) or math.floor(2 * scale)
	if self.pressed and self.hovered then gui:SetColor(0.16, 0.16, 0.18, 1) else gui:SetColor(0.1, 0.1, 0.12, 1) end
	gui:DrawRect(x, top, box, box, 0, radius)
	if self.hovered or self.focused then gui:SetColor(0.35, 0.6, 0.95, 1) else gui:SetColor(0.45, 0.45, 0.5, 1) end
	gui:DrawRect(x, top, box, box, 1, radius)
	if self:Checked() then
		gui:SetColor(0.35, 0.6, 0.95, 1)
		local inset = math.max(3, math.floor(box / 4))
		if kind == "radio" then
			gui:DrawRect(x + inset, top + inset, box - inset * 2, box - inset * 2, 0, math.floor((box - inset * 2) / 2))
		else
			gui:DrawLine(x + inset, top + box / 2, x + box / 2 - 1, top + box - inset)
			gui:DrawLine(x + box / 2 - 1, top + box - inset, x + box - inset, top + inset)
			gui:DrawLine(x + inset, top + box / 2 + 1, x + box / 2 - 1, top + box - inset + 1)
			gui:DrawLine(x + box / 2 - 1, top + box - inset + 1, x + box - inset, top + inset + 1)
		end
	end
	self:DrawText(gui, self.widget:GetText(), x + box + math.floor(6 * scale), y, width - box - math.floor(6 * scale), height, Text.VCenter)
end

function Script:Draw(x, y, width, height)
	local widget = self.widget
	local gui = widget:GetGUI()
	if gui == nil then return end
	local scale = gui:GetScale()
	local left, top, w, h = Rect(widget)
	local kind = self:Kind()
	if kind == "checkbox" or kind == "radio" then
		self:DrawMark(gui, left, top, w, h, scale)
		return
	end
	local down = (self.pressed and self.hovered) or (kind == "toggle" and self:Checked())
	local radius = math.floor(3 * scale)
	if widget:Disabled() then
		gui:SetColor(0.22, 0.22, 0.24, 1)
	elseif down then
		gui:SetColor(0.16, 0.3, 0.5, 1)
	elseif self.hovered then
		gui:SetColor(0.34, 0.36, 0.4, 1)
	else
		gui:SetColor(0.28, 0.29, 0.32, 1)
	end
	gui:DrawRect(left, top, w, h, 0, radius)
	if self.focused or math.floor((self.style or 0) / 8) % 2 == 1 then
		gui:SetColor(0.35, 0.6, 0.95, 1)
	else
		gui:SetColor(0.12, 0.12, 0.14, 1)
	end
	gui:DrawRect(left, top, w, h, 1, radius)
	local shift = down and 1 or 0
	local image = widget:GetImage()
	if image ~= nil then
		local size = image:GetSize()
		if size.x > 0 and size.y > 0 then
			gui:DrawImage(image, left + math.floor((w - size.x) / 2) + shift, top + math.floor((h - size.y) / 2) + shift)
			return
		end
	end
	self:DrawText(gui, widget:GetText(), left + shift, top + shift, w, h, Text.Center + Text.VCenter)
end
