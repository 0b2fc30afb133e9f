--Several lines of text with a vertical scroll. Styles:
--  0  editable: typing, Enter for a new line, Backspace, Delete, the arrow
--     keys, Home, End, Page Up and Page Down; Shift or a drag selects
--  1  read only: the text can be scrolled and selected, not changed; AddText
--     scrolls to the end, so the area serves as a log
--Every change of the text by the user emits WidgetAction with data 0.

import("Scripts/GUI/Common.lua")
local Common = GUICommon
local PreviousBoundary, NextBoundary = Common.PreviousBoundary, Common.NextBoundary

Script.ReadOnly = 1

--Caret, selection, typing, Backspace and Delete, clicks, drags, focus and
--blinking; the read-only mode, the lines and the scrolling (Reveal) are this
--script's own.
Common.Mix(Script, Common.Editing)

--The byte offset where each line starts; line 1 starts at 0.
local function LineStarts(text)
	local starts = {0}
	local from = 1
	while true do
		local found = text:find("\n", from, true)
		if found == nil then break end
		starts[#starts + 1] = found
		from = found + 1
	end
	return starts
end

function Script:Start()
	self.style = 0
	self.caret = 0
	self.anchor = 0
	self.top = 1
	self.focused = false
	self.caretvisible = false
	self.dragging = false
	self.shift = false
	self.changing = false
end

function Script:SetStyle(style)
	self.style = style
end

function Script:ReadOnlyMode()
	return (self.style or 0) % 2 == 1
end

function Script:LineHeight()
	local gui = self.widget:GetGUI()
	if gui == nil then return 16 end
	return gui:GetFontHeight() + math.floor(3 * gui:GetScale())
end

function Script:VisibleLines()
	local size = self.widget:GetSize(true)
	return math.max(1, math.floor((size.y - self:Padding() * 2) / self:LineHeight()))
end

--Line number (from 1) and the line's start offset for a byte offset.
function Script:LineOf(starts, offset)
	local line = 1
	for i = 2, #starts do
		if starts[i] <= offset then line = i else break end
	end
	return line, starts[line]
end

function Script:LineText(text, starts, line)
	local first = starts[line]
	local after = starts[line + 1]
	if after == nil then return text:sub(first + 1) end
	return text:sub(first + 1, after - 1)
end

--The offset in a line nearest a horizontal pixel position.
function Script:ColumnAt(linetext, x)
	local gui = self.widget:GetGUI()
	return Common.NearestCaret(linetext, x, function(piece) return gui:GetTextWidth(piece) end)
end

--The caret's byte position nearest a point given in the area's own pixels.
function Script:CaretAt(x, y)
	local text = self.widget:GetText()
	local starts = LineStarts(text)
	local line = self.top + math.floor((y - self:Padding()) / self:LineHeight())
	line = math.max(1, math.min(#starts, line))
	return starts[line] + self:ColumnAt(self:LineText(text, starts, line), x - self:Padding())
end

--Scrolls so that the caret's line is in view.
function Script:Reveal()
	local starts = LineStarts(self.widget:GetText())
	local line = self:LineOf(starts, self.caret)
	local visible = self:VisibleLines()
	if line < self.top then self.top = line end
	if line >= self.top + visible then self.top = line - visible + 1 end
	self.top = math.max(1, math.min(self.top, math.max(1, #starts - visible + 1)))
end

function Script:Insert(piece)
	if self:ReadOnlyMode() then return end
	Common.Editing.Insert(self, piece)
end

--Moves the caret by whole lines, keeping its horizontal place.
function Script:MoveLines(count)
	local gui = self.widget:GetGUI()
	if gui == nil then return end
	local text = self.widget:GetText()
	local starts = LineStarts(text)
	local line, start = self:LineOf(starts, self.caret)
	local x = gui:GetTextWidth(text:sub(start + 1, self.caret))
	local target = math.max(1, math.min(#starts, line + count))
	self:MoveCaret(starts[target] + self:ColumnAt(self:LineText(text, starts, target), x))
end

function Script:SetText(text)
	if self.changing then return end
	self.caret = math.min(self.caret or 0, #text)
	self.anchor = self.caret
	if self:ReadOnlyMode() then
		self.caret = #text
		self.anchor = self.caret
	end
	self:Reveal()
end

function Script:KeyDown(key)
	if self.widget:Disabled() then return end
	self:Clamp()
	local text = self.widget:GetText()
	if key == Key.Shift then self.shift = true return end
	if key == Key.Enter then
		self:Insert("\n")
	elseif key == Key.BackSpace then
		if not self:ReadOnlyMode() then self:DeleteBackward() end
	elseif key == Key.Delete then
		if not self:ReadOnlyMode() then self:DeleteForward() end
	elseif key == Key.Left then
		self:MoveCaret(PreviousBoundary(text, self.caret))
	elseif key == Key.Right then
		self:MoveCaret(NextBoundary(text, self.caret))
	elseif key == Key.Up then
		self:MoveLines(-1)
	elseif key == Key.Down then
		self:MoveLines(1)
	elseif key == Key.PageUp then
		self:MoveLines(-self:VisibleLines())
	elseif key == Key.PageDown then
		self:MoveLines(self:VisibleLines())
	elseif key == Key.Home then
		local starts = LineStarts(text)
		local _, start = self:LineOf(starts, self.caret)
		self:MoveCaret(start)
	elseif key == Key.End then
		local starts = LineStarts(text)
		local line, start = self:LineOf(starts, self.caret)
		self:MoveCaret(start + #self:LineText(text, starts, line))
	end
end

function Script:KeyUp(key)
	if key == Key.Shift then self.shift = false end
end

function Script:MouseWheel(delta)
	local starts = LineStarts(self.widget:GetText())
	local top = math.max(1, math.min((self.top or 1) + delta * 3, math.max(1, #starts - self:VisibleLines() + 1)))
	if top ~= self.top then
		self.top = top
		self.widget:Redraw()
	end
end

function Script:Resize(width, height)
	self:Reveal()
end

function Script:Draw(x, y, width, height)
	local widget = self.widget
	local gui = widget:GetGUI()
	if gui == nil then return end
	local position = widget:GetPosition(true)
	local size = widget:GetSize(true)
	local pad = self:Padding()
	local lineheight = self:LineHeight()
	local fontheight = gui:GetFontHeight()
	local text = widget:GetText()
	local starts = LineStarts(text)
	local caret = math.min(self.caret or 0, #text)
	local anchor = math.min(self.anchor or caret, #text)
	local first, last = math.min(caret, anchor), math.max(caret, anchor)
	local top = math.max(1, math.min(self.top or 1, #starts))
	local visible = self:VisibleLines()

	if widget:Disabled() then gui:SetColor(0.18, 0.18, 0.2, 1) else gui:SetColor(0.08, 0.08, 0.1, 1) end
	gui:DrawRect(position.x, position.y, size.x, size.y)

	for line = top, math.min(#starts, top + visible) do
		local linetext = self:LineText(text, starts, line)
		local start = starts[line]
		local ly = position.y + pad + (line - top) * lineheight
		local lx = position.x + pad
		--The selected part of this line, the line break counted as a space.
		local from, to = math.max(first, start), math.min(last, start + #linetext + 1)
		if self.focused and from < to then
			local x0 = gui:GetTextWidth(linetext:sub(1, from - start))
			local x1 = gui:GetTextWidth(linetext:sub(1, math.min(to - start, #linetext)))
			if to - start > #linetext then x1 = x1 + math.floor(4 * gui:GetScale()) end
			gui:SetColor(0.2, 0.4, 0.7, 1)
			gui:DrawRect(lx + x0, ly, x1 - x0, fontheight)
		end
		if widget:Disabled() then gui:SetColor(0.5, 0.5, 0.5, 1) else gui:SetColor(0.92, 0.92, 0.92, 1) end
		if linetext ~= "" then gui:DrawText(linetext, lx, ly, size.x - pad * 2, lineheight) end
		if self.focused and self.caretvisible and caret >= start and caret <= start + #linetext then
			local cx = lx + gui:GetTextWidth(linetext:sub(1, caret - start))
			gui:SetColor(0.92, 0.92, 0.92, 1)
			gui:DrawLine(cx, ly, cx, ly + fontheight)
		end
	end

	--A thin bar on the right shows where the view is in a longer text.
	if #starts > visible then
		local track = size.y - 4
		local barheight = math.max(8, math.floor(track * visible / #starts))
		local bartop = math.floor((track - barheight) * (top - 1) / math.max(1, #starts - visible))
		gui:SetColor(0.4, 0.4, 0.45, 1)
		gui:DrawRect(position.x + size.x - 6, position.y + 2 + bartop, 4, barheight, 0, 2)
	end
	if self.focused then gui:SetColor(0.35, 0.6, 0.95, 1) else gui:SetColor(0.4, 0.4, 0.45, 1) end
	gui:DrawRect(position.x, position.y, size.x, size.y, 1)
end
