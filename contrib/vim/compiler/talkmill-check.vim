" Vim compiler file for talkmill-check: :compiler talkmill-check, then :make
" to check the current file and step through its findings with :cnext.
if exists("current_compiler")
  finish
endif
let current_compiler = "talkmill-check"

CompilerSet makeprg=talkmill-check\ %:S
CompilerSet errorformat=%f:%l:\ %trror:\ %m,%f:%l:\ %tarning:\ %m,%f:%l:\ %tote:\ %m,%-G%.%#
