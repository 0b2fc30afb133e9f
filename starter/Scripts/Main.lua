--The starter project: the engine runs this file, then App:Start() once and
--App:Loop() every frame until it returns false.

function App:Start()
	self.frames = 0
	self.lastframe = 3
	print("Starter project started.")
	return true
end

function App:Loop()
	self.frames = self.frames + 1
	if self.frames >= self.lastframe then
		print("Starter project finished after "..self.frames.." frames.")
		return false
	end
	return true
end
