--A single line of editable text. Styles:
--  0  plain
--  1  password: every character shows as "*"
--Clicking places the caret, dragging or Shift with the arrow keys selects,
--a double click selects everything. Typing replaces the selection.
--Every change of the text by the user emits WidgetAction with data 0; Enter
--emits WidgetAction with data 1 (the text is confirmed).

import("Scripts/GUI/Common.lua")
local Common = GUICommon
local Continuation, PreviousBoundary, NextBoundary = Common.Continuation, Common.PreviousBoundary, Common.NextBoundary

Script.Password = 1

--Caret, selection, typing, Backspace and Delete, clicks, drags, focus and
--blinking; the field scrolls to the caret as it draws.
Common.Mix(Script, Common.Editing)

function Script:Start()
	self.style = 0
	self.caret = #self.widget:GetText()
	self.anchor = self.caret
	self.offset = 0
	self.focused = false
	self.caretvisible = false
	self.dragging = false
	self.shift = false
	self.control = false
	self.changing = false
end

function Script:SetStyle(style)
	self.style = style
end

--The text as it is shown: a password shows one star per character.
function Script:Shown(text)
	if (self.style or 0) % 2 == 0 then return text end
	local count = 0
	for i = 1, #text do
		if not Continuation(text, i) then count = count + 1 end
	end
	return string.rep("*", count)
end

function Script:ShownLength(text, bytes)
	return #self:Shown(text:sub(1, bytes))
end

--The caret's byte position nearest a point given in the field's own pixels.
function Script:CaretAt(x, y)
	local gui = self.widget:GetGUI()
	local text = self.widget:GetText()
	if gui == nil then return #text end
	return Common.NearestCaret(text, x - self:Padding() + self.offset,
		function(piece) return gui:GetTextWidth(self:Shown(piece)) end)
end

function Script:SetText(text)
	if self.changing then return end
	self.caret = #text
	self.anchor = self.caret
	self.offset = 0
end

function Script:KeyDown(key)
	if self.widget:Disabled() then return end
	self:Clamp()
	local text = self.widget:GetText()
	if key == Key.Shift then self.shift = true return end
	if key == Key.Control then self.control = true return end
	if key == Key.BackSpace then
		self:DeleteBackward()
	elseif key == Key.Delete then
		self:DeleteForward()
	elseif key == Key.Left then
		local first = self:Selection()
		if self.caret ~= self.anchor and not self.shift then self:MoveCaret(first)
		else self:MoveCaret(PreviousBoundary(text, self.caret)) end
	elseif key == Key.Right then
		local _, last = self:Selection()
		if self.caret ~= self.anchor and not self.shift then self:MoveCaret(last)
		else self:MoveCaret(NextBoundary(text, self.caret)) end
	elseif key == Key.Home then
		self:MoveCaret(0)
	elseif key == Key.End then
		self:MoveCaret(#text)
	elseif key == Key.A and self.control then
		self.anchor = 0
		self.caret = #text
		self.widget:Redraw()
	elseif key == Key.Enter then
		EventQueue:Emit(Event.WidgetAction, self.widget, 1)
	end
end

function Script:KeyUp(key)
	if key == Key.Shift then self.shift = false end
	if key == Key.Control then self.control = false end
end

function Script:DoubleClick(button, x, y)
	if button ~= Mouse.Left then return end
	self.anchor = 0
	self.caret = #self.widget:GetText()
	self.widget:Redraw()
end

--The selection goes with the focus.
function Script:LoseFocus()
	self.control = false
	self.anchor = self.caret
	Common.Editing.LoseFocus(self)
end

function Script:Draw(x, y, width, height)
	local widget = self.widget
	local gui = widget:GetGUI()
	if gui == nil then return end
	local position = widget:GetPosition(true)
	local size = widget:GetSize(true)
	local pad = self:Padding()
	local text = widget:GetText()
	local shown = self:Shown(text)
	local caret = math.min(self.caret or #text, #text)
	local anchor = math.min(self.anchor or caret, #text)
	local caretx = gui:GetTextWidth(self:Shown(text:sub(1, caret)))
	local inner = size.x - pad * 2

	--Scroll so that the caret stays inside the field.
	self.offset = self.offset or 0
	if caretx - self.offset > inner - 1 then self.offset = caretx - inner + 1 end
	if caretx < self.offset then self.offset = caretx end
	local shownwidth = gui:GetTextWidth(shown)
	if self.offset > 0 and shownwidth - self.offset < inner - 1 then
		self.offset = math.max(0, shownwidth - inner + 1)
	end

	local active = self.focused or gui:GetFocus() == widget
	local radius = math.floor(2 * gui:GetScale())
	if widget:Disabled() then gui:SetColor(0.18, 0.18, 0.2, 1) else gui:SetColor(0.08, 0.08, 0.1, 1) end
	gui:DrawRect(position.x, position.y, size.x, size.y, 0, radius)
	if active then gui:SetColor(0.35, 0.6, 0.95, 1) else gui:SetColor(0.4, 0.4, 0.45, 1) end
	gui:DrawRect(position.x, position.y, size.x, size.y, 1, radius)

	local left = position.x + pad - self.offset
	local fontheight = gui:GetFontHeight()
	local top = position.y + math.floor((size.y - fontheight) / 2)
	if active and anchor ~= caret then
		local first, last = math.min(anchor, caret), math.max(anchor, caret)
		local x0 = gui:GetTextWidth(self:Shown(text:sub(1, first)))
		local x1 = gui:GetTextWidth(self:Shown(text:sub(1, last)))
		gui:SetColor(0.2, 0.4, 0.7, 1)
		gui:DrawRect(left + x0, top, x1 - x0, fontheight)
	end
	if widget:Disabled() then gui:SetColor(0.5, 0.5, 0.5, 1) else gui:SetColor(0.92, 0.92, 0.92, 1) end
	if shown ~= "" then
		gui:DrawText(shown, left, position.y, size.x - pad + self.offset, size.y, Text.VCenter)
	end
	if active and self.caretvisible then
		gui:SetColor(0.92, 0.92, 0.92, 1)
		gui:DrawLine(left + caretx, top, left + caretx, top + fontheight)
	end
end
