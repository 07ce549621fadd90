" Vim and Neovim settings for talkmill data files: ';' comments, and :make
" runs talkmill-check on the file when its compiler file is installed.
if exists("b:did_ftplugin")
  finish
endif
let b:did_ftplugin = 1

setlocal commentstring=;%s comments=:;
silent! compiler talkmill-check
let b:undo_ftplugin = "setlocal commentstring< comments< makeprg< errorformat<"
