--Called by the engine when a script call fails: the message gains the call
--stack, so the report names the line that failed and how it was reached.
--Under LuaJIT level 1 is already the function the error arose in (or error(),
--when a script raised it): level 2 would leave out a function that failed by
--itself (indexing nil, calling nil), and the whole stack when that function
--was App:Loop.
function LuaErrorHandler(message)
	if type(message) ~= "string" and type(message) ~= "number" then
		message = "(error object is a "..type(message).." value)"
	end
	return debug.traceback(tostring(message), 1)
end
