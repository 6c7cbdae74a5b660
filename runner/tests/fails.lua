-- A script that fails: the runner must exit 1 with the error and a traceback.
local function deeper() error("deliberate failure") end
deeper()
