--Called by the engine when a script call fails: the message gains the call
--stack, so the report names the line that failed and how it was reached.
function LuaErrorHandler(message)
	if type(message) ~= "string" and type(message) ~= "number" then
		message = "(error object is a "..type(message).." value)"
	end
	return debug.traceback(tostring(message), 2)
end
