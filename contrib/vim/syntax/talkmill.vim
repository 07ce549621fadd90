" Vim and Neovim syntax for talkmill data files: ';' comments, '?' templates
" with their [placeholders] (a '[' without its ']' marked), '*' class headers,
" and words, whose blanks at either end and indented marks are marked.
if exists("b:current_syntax")
  finish
endif

" A line is a word unless its first byte makes it another kind; of matches
" that start at one place, the one defined last wins.
syntax match talkmillWord /^.*$/ contains=talkmillEdgeBlank
syntax match talkmillEdgeBlank /^[ \t]\+\|[ \t]\+$/ contained
syntax match talkmillIndentedMark /^[ \t]\+[;*?].*$/
syntax match talkmillComment /^;.*$/
syntax match talkmillHeader /^\*.*$/ contains=talkmillHeaderMark,talkmillEdgeBlank
syntax match talkmillHeaderMark /^\*/ contained
syntax match talkmillTemplate /^?.*$/ contains=talkmillTemplateMark,talkmillPlaceholder,talkmillUnclosed
syntax match talkmillTemplateMark /^?/ contained
" A name runs to the first ']' after its '[', as the program reads it.
syntax match talkmillPlaceholder /\[[^\]]*\]/ contained
syntax match talkmillUnclosed /\[[^\]]*$/ contained

highlight default link talkmillWord String
highlight default link talkmillEdgeBlank Error
highlight default link talkmillIndentedMark Error
highlight default link talkmillComment Comment
highlight default link talkmillHeader Type
highlight default link talkmillHeaderMark Statement
highlight default link talkmillTemplate Normal
highlight default link talkmillTemplateMark Statement
highlight default link talkmillPlaceholder Identifier
highlight default link talkmillUnclosed Error

let b:current_syntax = "talkmill"
