-- Neovim's own client as an author uses it, run with --cmd before the file
-- loads: the filetype starts the server as the README sets it up, then the
-- session reads the diagnostics, jumps to a definition and takes a quick fix,
-- writing what it saw to REPORT.
local server = os.getenv("TALKMILL_CHECK")
local report_path = os.getenv("REPORT")
local client_id
local lines = {}
local function say(text) table.insert(lines, text) end
local function finish(status)
  -- A server that no longer answers goes with Neovim, not after it.
  if client_id then vim.lsp.stop_client(client_id, true) end
  local out = assert(io.open(report_path, "w"))
  out:write(table.concat(lines, "\n") .. "\n")
  out:close()
  vim.cmd(status == 0 and "qa!" or "cq!")
end

-- How long each answer may take, in milliseconds; a hung server fails the test.
local WAIT = 10000
local function wait_for(what, condition)
  assert(vim.wait(WAIT, condition, 20), what)
end

local server_exit
vim.api.nvim_create_autocmd("FileType", {
  pattern = "talkmill",
  callback = function(args)
    client_id = client_id or vim.lsp.start_client({
      name = "talkmill-check",
      cmd = { server, "--lsp" },
      on_exit = function(code) server_exit = code end,
    })
    vim.lsp.buf_attach_client(args.buf, client_id)
  end,
})

-- The diagnostics of the buffer in the order of their places.
local function sorted_diagnostics(buffer)
  local found = vim.diagnostic.get(buffer)
  table.sort(found, function(a, b)
    if a.lnum ~= b.lnum then return a.lnum < b.lnum end
    return a.col < b.col
  end)
  return found
end

local function session()
  local buffer = vim.api.nvim_get_current_buf()
  say("filetype " .. vim.bo.filetype)
  assert(client_id, "the filetype did not start the server")
  wait_for("no diagnostics arrived", function() return #vim.diagnostic.get(buffer) > 0 end)
  for _, d in ipairs(sorted_diagnostics(buffer)) do
    say(string.format("diagnostic %d:%d-%d:%d %d %s", d.lnum + 1, d.col + 1, d.end_lnum + 1,
      d.end_col + 1, d.severity, d.message))
  end

  -- From the placeholder on line 1, past the emoji, to its class's header.
  vim.api.nvim_win_set_cursor(0, { 1, 12 })
  vim.lsp.buf.definition()
  wait_for("no jump to the definition", function() return vim.api.nvim_win_get_cursor(0)[1] ~= 1 end)
  local cursor = vim.api.nvim_win_get_cursor(0)
  say(string.format("definition %d:%d %s", cursor[1], cursor[2] + 1, vim.api.nvim_get_current_line()))

  -- The did-you-mean on line 2, taken from the actions offered as a user would.
  local offered
  vim.ui.select = function(items, options, on_choice)
    local titles = {}
    for _, item in ipairs(items) do table.insert(titles, (options.format_item(item))) end
    offered = titles
    on_choice(items[1], 1)
  end
  vim.api.nvim_win_set_cursor(0, { 2, 7 })
  vim.lsp.buf.code_action()
  wait_for("no code action offered", function() return offered ~= nil end)
  say("actions " .. table.concat(offered, " | "))
  say("line 2 now " .. vim.api.nvim_buf_get_lines(buffer, 1, 2, true)[1])
  wait_for("the fixed line kept its diagnostic", function()
    for _, d in ipairs(vim.diagnostic.get(buffer)) do
      if d.lnum == 1 then return false end
    end
    return true
  end)
  say("diagnostics after the fix " .. #vim.diagnostic.get(buffer))

  vim.lsp.stop_client(client_id)
  wait_for("the server did not stop", function() return server_exit ~= nil end)
  say("server exit " .. server_exit)
end

vim.api.nvim_create_autocmd("VimEnter", {
  callback = function()
    local ok, failure = pcall(session)
    if not ok then say("failed: " .. tostring(failure)) end
    finish(ok and 0 or 1)
  end,
})
