" Vim and Neovim filetype detection for talkmill data files: talkmill.dat,
" the one name the program reads, and *.talkmill for files kept under others.
autocmd BufNewFile,BufRead talkmill.dat,*.talkmill set filetype=talkmill
