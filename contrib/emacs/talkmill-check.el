;;; talkmill-check.el --- talkmill-check's findings in compilation mode  -*- lexical-binding: t -*-

;; Copyright (c) 2026 the talkmill authors; MIT licence, see the LICENSE file.

;;; Commentary:

;; Load this file, for example with (load "/usr/share/talkmill/talkmill-check.el")
;; in your init file, then M-x compile RET talkmill-check FILE RET: each
;; FILE:LINE: error|warning|note: finding becomes a link to its line, errors as
;; errors, warnings as warnings and notes as information.

;;; Code:

(require 'compile)

(add-to-list 'compilation-error-regexp-alist-alist
             '(talkmill-check
               "^\\(.+?\\):\\([0-9]+\\): \\(?:error\\|\\(warning\\)\\|\\(note\\)\\): "
               1 2 nil (3 . 4)))
(add-to-list 'compilation-error-regexp-alist 'talkmill-check)

(provide 'talkmill-check)

;;; talkmill-check.el ends here
