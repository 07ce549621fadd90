-- Neovim's own client as an author uses it, run with --cmd before the file
-- loads: contrib/nvim's setup starts the server for the filetype, then the
-- session, through the setup's keys, reads the diagnostics, jumps to a
-- definition, hovers, lists references, runs a code lens, takes a quick fix
-- and renames a class, writing what it saw to REPORT.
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
require("talkmill").setup({
  on_exit = function(code) server_exit = code end,
  on_attach = function(client) client_id = client.id end,
})

-- Keys as the author types them, mappings and all.
local function press(keys)
  vim.api.nvim_feedkeys(vim.api.nvim_replace_termcodes(keys, true, false, true), "mx", false)
end

-- The lines of the floating window open now, if any.
local function float_lines()
  for _, window in ipairs(vim.api.nvim_list_wins()) do
    if vim.api.nvim_win_get_config(window).relative ~= "" then
      return vim.api.nvim_buf_get_lines(vim.api.nvim_win_get_buf(window), 0, -1, true)
    end
  end
end

-- Each code lens of the buffer as "LINE TITLE", once all are resolved.
local function lens_titles(buffer)
  local titles = {}
  for _, lens in ipairs(vim.lsp.codelens.get(buffer)) do
    if not lens.command then return nil end
    table.insert(titles, (lens.range.start.line + 1) .. " " .. lens.command.title)
  end
  table.sort(titles)
  return #titles > 0 and titles or nil
end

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
  wait_for("the filetype did not start the server", function() return client_id ~= nil end)
  wait_for("no diagnostics arrived", function() return #vim.diagnostic.get(buffer) > 0 end)
  for _, d in ipairs(sorted_diagnostics(buffer)) do
    say(string.format("diagnostic %d:%d-%d:%d %d %s", d.lnum + 1, d.col + 1, d.end_lnum + 1,
      d.end_col + 1, d.severity, d.message))
  end

  -- From the placeholder on line 1, past the emoji, to its class's header.
  vim.api.nvim_win_set_cursor(0, { 1, 12 })
  press("gd")
  wait_for("no jump to the definition", function() return vim.api.nvim_win_get_cursor(0)[1] ~= 1 end)
  local cursor = vim.api.nvim_win_get_cursor(0)
  say(string.format("definition %d:%d %s", cursor[1], cursor[2] + 1, vim.api.nvim_get_current_line()))

  -- K on the placeholder: the class's words in a float, not :Man.
  vim.api.nvim_win_set_cursor(0, { 1, 12 })
  press("K")
  wait_for("no hover shown", function() return float_lines() ~= nil end)
  say("hover " .. table.concat(float_lines(), " / "))
  for _, window in ipairs(vim.api.nvim_list_wins()) do
    if vim.api.nvim_win_get_config(window).relative ~= "" then vim.api.nvim_win_close(window, true) end
  end

  -- The placeholders of the class, from its header, in the quickfix list.
  vim.api.nvim_win_set_cursor(0, { 3, 2 })
  press("grr")
  wait_for("no references listed", function() return #vim.fn.getqflist() > 0 end)
  for _, item in ipairs(vim.fn.getqflist()) do
    say(string.format("reference %d:%d %s", item.lnum, item.col, item.text))
  end
  vim.cmd("cclose")
  assert(vim.api.nvim_get_current_buf() == buffer, "the quickfix window kept the cursor")

  -- Each template's lens, then the first one's phrases in a window of their own.
  wait_for("no code lenses", function() return lens_titles(buffer) ~= nil end)
  local before = table.concat(lens_titles(buffer), " | ")
  say("lenses " .. before)
  vim.api.nvim_win_set_cursor(0, { 1, 0 })
  press("grl")
  wait_for("no phrases shown", function() return vim.api.nvim_get_current_buf() ~= buffer end)
  say("phrases " .. table.concat(vim.api.nvim_buf_get_lines(0, 0, -1, true), " / "))
  vim.cmd("close")

  -- The did-you-mean on line 2, taken from the actions offered as a user would.
  local offered
  vim.ui.select = function(items, options, on_choice)
    local titles = {}
    for _, item in ipairs(items) do table.insert(titles, (options.format_item(item))) end
    offered = titles
    on_choice(items[1], 1)
  end
  vim.api.nvim_win_set_cursor(0, { 2, 7 })
  press("gra")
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

  -- Left idle, the editor asks for the lenses again: line 2's count follows the fix.
  vim.cmd("doautocmd CursorHold")
  wait_for("the lenses did not follow the fix", function()
    local titles = lens_titles(buffer)
    return titles ~= nil and table.concat(titles, " | ") ~= before
  end)
  say("lenses after the fix " .. table.concat(lens_titles(buffer), " | "))

  -- The class renamed from its header, the name typed at the prompt.
  vim.ui.input = function(_, on_confirm) on_confirm("beast") end
  vim.api.nvim_win_set_cursor(0, { 3, 2 })
  press("grn")
  wait_for("no rename", function() return vim.api.nvim_buf_get_lines(buffer, 2, 3, true)[1] ~= "*animal" end)
  say("after the rename " .. table.concat(vim.api.nvim_buf_get_lines(buffer, 0, -1, true), " / "))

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
