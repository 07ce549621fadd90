-- Neovim's built-in language client for talkmill data files: in init.lua,
-- require("talkmill").setup() starts talkmill-check --lsp for every buffer of
-- filetype talkmill and gives that buffer the language server's keys.
local M = {}

local PHRASES_COMMAND = "talkmill-check.phrases"

-- The keys in normal mode of each buffer the server serves, those of Neovim
-- 0.10's own defaults where it has one; K no longer runs :Man on the word.
M.keys = {
  { "K", function() vim.lsp.buf.hover() end, "the class's words or the template's phrases" },
  { "gd", function() vim.lsp.buf.definition() end, "the class header of a placeholder" },
  { "grr", function() vim.lsp.buf.references() end, "the placeholders of a class" },
  { "grn", function() vim.lsp.buf.rename() end, "rename a class and its placeholders" },
  { "gra", function() vim.lsp.buf.code_action() end, "the quick fixes here" },
  { "grl", function() vim.lsp.codelens.run() end, "every phrase of the template on this line" },
}

-- The answer to the code lens's command: every phrase of the template, most
-- printed first, as talkmill-check --phrases=LINE writes them, in a new window.
local function show_phrases(command, context)
  local client = vim.lsp.get_client_by_id(context.client_id)
  client.request("workspace/executeCommand", command, function(failure, listing)
    if failure then
      vim.notify("talkmill-check: " .. failure.message, vim.log.levels.ERROR)
      return
    end
    local lines = {}
    for _, phrase in ipairs(listing.phrases) do
      table.insert(lines, string.format("%d\t%d\t%s", phrase.count, phrase.seed, phrase.text))
    end
    vim.cmd("new")
    local buffer = vim.api.nvim_get_current_buf()
    vim.bo[buffer].buftype = "nofile"
    vim.bo[buffer].bufhidden = "wipe"
    vim.api.nvim_buf_set_lines(buffer, 0, -1, false, lines)
    vim.bo[buffer].modifiable = false
    if vim.api.nvim_buf_is_valid(context.bufnr) then
      vim.api.nvim_buf_call(context.bufnr, vim.lsp.codelens.refresh)
    end
  end, context.bufnr)
end

local function attach(client, buffer)
  for _, key in ipairs(M.keys) do
    vim.keymap.set("n", key[1], key[2], { buffer = buffer, desc = key[3] })
  end
  -- The lenses' counts follow the text when the editor is left idle.
  vim.api.nvim_create_autocmd({ "BufEnter", "CursorHold", "InsertLeave" }, {
    buffer = buffer,
    callback = function() vim.lsp.codelens.refresh() end,
  })
  vim.api.nvim_buf_call(buffer, vim.lsp.codelens.refresh)
end

-- config: what vim.lsp.start_client takes, over these defaults; its on_attach
-- runs after the keys are set.
function M.setup(config)
  config = vim.tbl_extend("force", {
    name = "talkmill-check",
    cmd = { "talkmill-check", "--lsp" },
  }, config or {})
  local on_attach = config.on_attach
  config.on_attach = function(client, buffer)
    attach(client, buffer)
    if on_attach then on_attach(client, buffer) end
  end
  config.commands = vim.tbl_extend("keep", config.commands or {}, { [PHRASES_COMMAND] = show_phrases })
  -- One server for every data file: it keeps each open file apart.
  local client_id
  vim.api.nvim_create_autocmd("FileType", {
    pattern = "talkmill",
    callback = function(args)
      if not (client_id and vim.lsp.get_client_by_id(client_id)) then
        client_id = vim.lsp.start_client(config)
      end
      if client_id then vim.lsp.buf_attach_client(args.buf, client_id) end
    end,
  })
end

return M
