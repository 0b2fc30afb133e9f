--A plain rectangle that holds other widgets. Styles:
--  0  filled with the panel colour
--  1  filled, with a border
--  2  a group frame: a border and the panel's text as a caption in its top edge
--SetColor with index 0 changes the fill, with index 1 the border. A panel with
--an image shows it stretched over the whole panel.

Script.Bordered = 1
Script.Group = 2

function Script:Start()
	self.style = 0
	self.color = {0.2, 0.21, 0.23, 1}
	self.bordercolor = {0.4, 0.4, 0.45, 1}
end

function Script:SetStyle(style)
	self.style = style
end

function Script:SetColor(r, g, b, a, index)
	if index == 1 then self.bordercolor = {r, g, b, a} else self.color = {r, g, b, a} end
end

function Script:SetText(text)
end

function Script:Draw(x, y, width, height)
	local widget = self.widget
	local gui = widget:GetGUI()
	if gui == nil then return end
	local position = widget:GetPosition(true)
	local size = widget:GetSize(true)
	local style = self.style or 0
	local color = self.color or {0.2, 0.21, 0.23, 1}
	local border = self.bordercolor or {0.4, 0.4, 0.45, 1}
	if style == 2 then
		local fontheight = gui:GetFontHeight()
		local top = position.y + math.floor(fontheight / 2)
		gui:SetColor(color[1], color[2], color[3], color[4])
		gui:DrawRect(position.x, top, size.x, size.y - (top - position.y))
		gui:SetColor(border[1], border[2], border[3], border[4])
		gui:DrawRect(position.x, top, size.x, size.y - (top - position.y), 1, math.floor(3 * gui:GetScale()))
		local text = widget:GetText()
		if text ~= "" then
			local pad = math.floor(8 * gui:GetScale())
			local textwidth = gui:GetTextWidth(text)
			gui:SetColor(color[1], color[2], color[3], color[4])
			gui:DrawRect(position.x + pad - 2, position.y, textwidth + 4, fontheight + 2)
			gui:SetColor(0.9, 0.9, 0.9, 1)
			gui:DrawText(text, position.x + pad, position.y, textwidth + 2, fontheight + 2)
		end
		return
	end
	gui:SetColor(color[1], color[2], color[3], color[4])
	gui:DrawRect(position.x, position.y, size.x, size.y)
	local image = widget:GetImage()
	if image ~= nil then gui:DrawImage(image, position.x, position.y, size.x, size.y) end
	if style == 1 then
		gui:SetColor(border[1], border[2], border[3], border[4])
		gui:DrawRect(position.x, position.y, size.x, size.y, 1)
	end
end
