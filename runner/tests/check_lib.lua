-- Small checks the end-to-end scripts share.
local M = {}

-- Calls f(...), which must raise; answers the error as text.
function M.fails(f, ...)
  local ok, message = pcall(f, ...)
  assert(not ok, "expected an error")
  return tostring(message)
end

-- `text` must be a string containing `needle` (plain search).
function M.has(text, needle)
  assert(type(text) == "string" and text:find(needle, 1, true), tostring(text) .. " lacks " .. needle)
end

-- A function's two results must be exactly (want_ok, want_text).
function M.expect(label, want_ok, want_text, ok, text)
  assert(ok == want_ok and text == want_text, string.format("%s: %s %s", label, tostring(ok), tostring(text)))
end

-- The number of lines of the host's log so far that begin with `prefix`.
function M.log_count(prefix)
  local n = 0
  for _, line in ipairs(Sim.log()) do
    if line:sub(1, #prefix) == prefix then n = n + 1 end
  end
  return n
end

return M
