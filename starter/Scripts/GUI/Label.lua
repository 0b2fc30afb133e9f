--A line (or block) of text. The style holds the text flags, as the Text
--constants give them (Text.Center, Text.Right, Text.VCenter, Text.WordWrap),
--plus 64 for a thin border around the label. A label takes no input.

Script.Border = 64

function Script:Start()
	self.style = 0
end

function Script:SetStyle(style)
	self.style = style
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
	local flags = style % 64
	local inset = 0
	if math.floor(style / 64) % 2 == 1 then
		gui:SetColor(0.45, 0.45, 0.5, 1)
		gui:DrawRect(position.x, position.y, size.x, size.y, 1)
		inset = math.floor(3 * gui:GetScale())
	end
	local image = widget:GetImage()
	if image ~= nil then
		local imagesize = image:GetSize()
		if imagesize.x > 0 and imagesize.y > 0 then
			gui:DrawImage(image, position.x + inset, position.y + math.floor((size.y - imagesize.y) / 2))
			inset = inset + imagesize.x + math.floor(4 * gui:GetScale())
		end
	end
	if widget:Disabled() then gui:SetColor(0.5, 0.5, 0.5, 1) else gui:SetColor(0.9, 0.9, 0.9, 1) end
	gui:DrawText(widget:GetText(), position.x + inset, position.y, size.x - inset * 2, size.y, flags)
end
