--What the widget scripts have in common. Each widget script imports this file
--and takes what it needs into its own Script table; the class table is copied
--into every widget's table, so the functions below are called as methods of
--the widget's script (self.widget is the widget).
--This file is no widget script: it fills the global table GUICommon only and
--leaves the global Script alone, which belongs to the widget script that
--imports it first while that script is being loaded.

GUICommon = {}
local Common = GUICommon

--Copies every function of a group below into a script's class table. A
--script that needs a function of its own defines it after the copy.
function Common.Mix(script, group)
	for name, value in pairs(group) do script[name] = value end
end

--Pixels on the GUI's surface as widget units, rounded.
function Common.Units(gui, pixels)
	return math.floor(pixels / gui:GetScale() + 0.5)
end

--The child widgets whose script carries the given marker field.
function Common.MarkedChildren(widget, marker)
	local found = {}
	for i = 0, widget:CountChildren() - 1 do
		local child = widget:GetChild(i)
		if child.script ~= nil and child.script[marker] then found[#found + 1] = child end
	end
	return found
end

--Selects the item the user picked and announces it; an index out of range or
--the item already selected changes nothing.
function Common.Choose(self, index)
	local widget = self.widget
	if index < 0 or index >= widget:CountItems() or index == widget:GetSelectedItem() then return end
	widget:SelectItem(index)
	EventQueue:Emit(Event.WidgetAction, widget, index)
end

--Widgets that show the keyboard focus (the field "focused") and the mouse's
--hovering (the field "hovered").
Common.Focus = {}

function Common.Focus:GainFocus()
	self.focused = true
	self.widget:Redraw()
end

function Common.Focus:LoseFocus()
	self.focused = false
	self.widget:Redraw()
end

Common.Hover = {}

function Common.Hover:MouseEnter(x, y)
	self.hovered = true
	self.widget:Redraw()
end

function Common.Hover:MouseLeave(x, y)
	self.hovered = false
	self.widget:Redraw()
end

--UTF-8 text. Caret positions are byte offsets that never fall inside a
--sequence.

function Common.Encode(code)
	if code < 128 then return string.char(code) end
	if code < 2048 then return string.char(192 + math.floor(code / 64), 128 + code % 64) end
	if code < 65536 then
		return string.char(224 + math.floor(code / 4096), 128 + math.floor(code / 64) % 64, 128 + code % 64)
	end
	return string.char(240 + math.floor(code / 262144), 128 + math.floor(code / 4096) % 64,
		128 + math.floor(code / 64) % 64, 128 + code % 64)
end

function Common.Continuation(text, index)
	local byte = text:byte(index)
	return byte ~= nil and byte >= 128 and byte < 192
end

function Common.PreviousBoundary(text, caret)
	if caret <= 0 then return 0 end
	caret = caret - 1
	while caret > 0 and Common.Continuation(text, caret + 1) do caret = caret - 1 end
	return caret
end

function Common.NextBoundary(text, caret)
	if caret >= #text then return #text end
	caret = caret + 1
	while caret < #text and Common.Continuation(text, caret + 1) do caret = caret + 1 end
	return caret
end

--The caret position in text nearest to x pixels from the text's left edge;
--width(piece) measures the text before a caret as it is shown.
function Common.NearestCaret(text, x, width)
	local best, bestdistance = 0, math.abs(x)
	local caret = 0
	while caret < #text do
		caret = Common.NextBoundary(text, caret)
		local distance = math.abs(width(text:sub(1, caret)) - x)
		if distance < bestdistance then best, bestdistance = caret, distance end
	end
	return best
end

--Editing with a caret and a selection, for the text widgets. The widget's
--script keeps caret, anchor, focused, caretvisible, dragging, shift and
--changing, and brings CaretAt(x, y), the caret nearest a point in the
--widget's own pixels; a widget that scrolls to the caret brings Reveal().
Common.Editing = {}
local Editing = Common.Editing

--Scrolls so that the caret is in view; a widget that keeps it in view as it
--draws needs nothing here.
function Editing:Reveal()
end

function Editing:Padding()
	local gui = self.widget:GetGUI()
	return math.floor(4 * (gui ~= nil and gui:GetScale() or 1))
end

--The text may have been set through the widget's text variable, which no
--script function hears of: keep the caret and the anchor inside it.
function Editing:Clamp()
	local length = #self.widget:GetText()
	self.caret = math.max(0, math.min(self.caret or length, length))
	self.anchor = math.max(0, math.min(self.anchor or self.caret, length))
end

function Editing:Selection()
	return math.min(self.caret, self.anchor), math.max(self.caret, self.anchor)
end

function Editing:ShowCaret()
	self.caretvisible = self.focused
	local gui = self.widget:GetGUI()
	if gui ~= nil and self.focused then gui:ResetCursorBlink() end
end

--Sets the text as the user changed it and places the caret. The widget paints
--once, when the caret has followed the text, not in between.
function Editing:Replace(text, caret)
	local widget = self.widget
	widget:Lock()
	self.changing = true
	widget:SetText(text)
	self.changing = false
	widget:Unlock()
	self.caret = caret
	self.anchor = caret
	self:Reveal()
	self:ShowCaret()
	widget:Redraw()
	EventQueue:Emit(Event.WidgetAction, widget, 0)
end

--Moves the caret; with Shift held the selection grows instead of collapsing.
function Editing:MoveCaret(caret)
	self.caret = caret
	if not self.shift then self.anchor = caret end
	self:Reveal()
	self:ShowCaret()
	self.widget:Redraw()
end

--Text added at the end by the program: the caret goes after it.
function Editing:AddText(text)
	self.caret = #self.widget:GetText()
	self.anchor = self.caret
	self:Reveal()
	--Adding text does not redraw by itself.
	self.widget:Redraw()
end

--Typing replaces the selection.
function Editing:Insert(piece)
	local text = self.widget:GetText()
	local first, last = self:Selection()
	self:Replace(text:sub(1, first)..piece..text:sub(last + 1), first + #piece)
end

function Editing:DeleteSelection()
	local first, last = self:Selection()
	if first == last then return false end
	local text = self.widget:GetText()
	self:Replace(text:sub(1, first)..text:sub(last + 1), first)
	return true
end

--Backspace: the selection, or else the character before the caret.
function Editing:DeleteBackward()
	if self:DeleteSelection() or self.caret <= 0 then return end
	local text = self.widget:GetText()
	local first = Common.PreviousBoundary(text, self.caret)
	self:Replace(text:sub(1, first)..text:sub(self.caret + 1), first)
end

--Delete: the selection, or else the character after the caret.
function Editing:DeleteForward()
	local text = self.widget:GetText()
	if self:DeleteSelection() or self.caret >= #text then return end
	self:Replace(text:sub(1, self.caret)..text:sub(Common.NextBoundary(text, self.caret) + 1), self.caret)
end

function Editing:KeyChar(code)
	if self.widget:Disabled() then return end
	self:Clamp()
	if code < 32 or code == 127 then return end
	self:Insert(Common.Encode(code))
end

function Editing:MouseDown(button, x, y)
	--A click gives the focus without a GainFocus call.
	self.focused = true
	if button ~= Mouse.Left then return end
	self.caret = self:CaretAt(x, y)
	if not self.shift then self.anchor = self.caret end
	self.dragging = true
	self:ShowCaret()
	self.widget:Redraw()
end

--Dragging moves the caret and so grows the selection from the anchor.
function Editing:MouseMove(x, y)
	if not self.dragging then return end
	local caret = self:CaretAt(x, y)
	if caret == self.caret then return end
	self.caret = caret
	self:Reveal()
	self.widget:Redraw()
end

function Editing:MouseUp(button, x, y)
	if button == Mouse.Left then self.dragging = false end
end

function Editing:GainFocus()
	self.focused = true
	self:ShowCaret()
	self.widget:Redraw()
end

function Editing:LoseFocus()
	self.focused = false
	self.caretvisible = false
	self.dragging = false
	self.shift = false
	self.widget:Redraw()
end

function Editing:CursorBlink()
	self.caretvisible = not self.caretvisible
	self.widget:Redraw()
end
