-- A real editor's session with the language server: Neovim's own client
-- opens a data file with mistakes, reads the diagnostics, jumps to a class's
-- definition and applies a quick fix, writing what it saw to REPORT.
local server = os.getenv("TALKMILL_CHECK")
local report_path = os.getenv("REPORT")
local lines = {}
local function say(text) table.insert(lines, text) end
local function finish(status)
  local out = io.open(report_path, "w")
  out:write(table.concat(lines, "\n") .. "\n")
  out:close()
  vim.cmd(status == 0 and "qa!" or "cq!")
end

local ok, failure = pcall(function()
  local buffer = vim.api.nvim_get_current_buf()
  local client = vim.lsp.start_client({
    name = "talkmill-check",
    cmd = { server, "--lsp" },
    root_dir = vim.fn.getcwd(),
  })
  assert(client, "the server did not start")
  vim.lsp.buf_attach_client(buffer, client)
  assert(vim.wait(10000, function() return #vim.diagnostic.get(buffer) > 0 end, 20),
    "no diagnostics arrived")
  local diagnostics = vim.diagnostic.get(buffer)
  table.sort(diagnostics, function(a, b)
    return a.lnum ~= b.lnum and a.lnum < b.lnum or a.col < b.col
  end)
  for _, d in ipairs(diagnostics) do
    say(string.format("diagnostic %d:%d %d %s", d.lnum + 1, d.col + 1, d.severity, d.message))
  end

  -- From the placeholder on line 1 to its class's header.
  vim.api.nvim_win_set_cursor(0, { 1, 10 })
  local params = vim.lsp.util.make_position_params()
  local answers = vim.lsp.buf_request_sync(buffer, "textDocument/definition", params, 5000)
  local result = answers and answers[client] and answers[client].result
  assert(result, "no definition")
  local location = result.uri and result or result[1]
  vim.lsp.util.jump_to_location(location, "utf-16")
  local cursor = vim.api.nvim_win_get_cursor(0)
  say(string.format("definition %d:%d %s", cursor[1], cursor[2] + 1,
    vim.api.nvim_get_current_line()))

  -- The did-you-mean on line 2, applied as its quick fix.
  vim.api.nvim_win_set_cursor(0, { 2, 6 })
  local range = vim.lsp.util.make_range_params()
  range.context = { diagnostics = vim.lsp.diagnostic.get_line_diagnostics(buffer, 1) }
  answers = vim.lsp.buf_request_sync(buffer, "textDocument/codeAction", range, 5000)
  local actions = answers and answers[client] and answers[client].result or {}
  assert(#actions > 0, "no code action")
  say("action " .. actions[1].title)
  vim.lsp.util.apply_workspace_edit(actions[1].edit, "utf-16")
  say("line 2 now " .. vim.api.nvim_buf_get_lines(buffer, 1, 2, true)[1])
  assert(vim.wait(10000, function()
    for _, d in ipairs(vim.diagnostic.get(buffer)) do
      if d.lnum == 1 then return false end
    end
    return true
  end, 20), "the fixed line kept its diagnostic")
  say("diagnostics after the fix " .. #vim.diagnostic.get(buffer))
  vim.lsp.stop_client(client)
  assert(vim.wait(5000, function() return vim.lsp.client_is_stopped(client) end, 20),
    "the server did not stop")
end)
if not ok then
  say("failed: " .. tostring(failure))
  finish(1)
else
  finish(0)
end
