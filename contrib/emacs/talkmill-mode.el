;;; talkmill-mode.el --- major mode for talkmill data files  -*- lexical-binding: t -*-

;; Copyright (c) 2026 the talkmill authors; MIT licence, see the LICENSE file.

;;; Commentary:

;; Files named talkmill.dat, or NAME.talkmill, open in `talkmill-mode': ';'
;; comment lines, '*' class headers, '?' templates with their [placeholders]
;; (a '[' without its ']' marked), and words, whose blanks at either end are
;; marked, as are indented marks (a line's first byte alone makes it a
;; comment, header or template).  M-x eglot in such a buffer starts
;; talkmill-check --lsp.  In your init file:
;;
;;   (load "/usr/share/talkmill/talkmill-mode.el")
;;   (add-hook 'talkmill-mode-hook #'eglot-ensure)   ; optional

;;; Code:

(defgroup talkmill nil
  "Editing talkmill data files."
  :group 'languages)

(defface talkmill-mistake-face '((t :inherit font-lock-warning-face))
  "Face of what the program reads otherwise than it looks: a '[' without
its ']', blanks at either end of a word or class name, an indented mark."
  :group 'talkmill)

(defconst talkmill-font-lock-keywords
  ;; Only a line's first byte makes it a comment, header or template, so the
  ;; syntax table plays no part. Of two keywords, the first to face a place
  ;; wins, but for the blanks at either end, which are marked over a word.
  '(("^;.*" . font-lock-comment-face)
    ("^\\(\\*\\)\\([ \t]*\\)\\(.*?\\)\\([ \t]*\\)$"
     (1 font-lock-keyword-face) (2 'talkmill-mistake-face) (3 font-lock-type-face)
     (4 'talkmill-mistake-face))
    ;; A name runs to the first ']' after its '[', as the program reads it.
    ("^\\(\\?\\)"
     (1 font-lock-keyword-face)
     ("\\(\\[[^]\n]*\\]\\)\\|\\(\\[[^]\n]*\\)$" nil nil
      (1 font-lock-variable-name-face nil t) (2 'talkmill-mistake-face nil t)))
    ("^[ \t]+[;*?].*" . 'talkmill-mistake-face)
    ("^[^;*?\n].*" . font-lock-string-face)
    ;; Blanks at either end of a word or a class name; none of these may match
    ;; nothing, or font-lock would step past the buffer's end.
    ("^[ \t]+" 0 'talkmill-mistake-face t)
    ("^\\(?:[^;?\n].*?\\)?\\([ \t]+\\)$" 1 'talkmill-mistake-face t))
  "Highlighting of each kind of line in `talkmill-mode'.")

;;;###autoload
(define-derived-mode talkmill-mode prog-mode "talkmill"
  "Major mode for talkmill data files."
  (setq-local comment-start ";")
  (setq-local comment-padding "")
  ;; A comment is a line whose first byte is a ';': comments go in column 0.
  (setq-local comment-style 'plain)
  (setq-local comment-start-skip "^;+")
  (setq-local comment-end "")
  (setq-local comment-use-syntax nil)
  ;; Blanks that begin a line are part of its text: never add any.
  (setq-local electric-indent-inhibit t)
  (setq-local font-lock-defaults '(talkmill-font-lock-keywords t)))

;;;###autoload
(add-to-list 'auto-mode-alist '("\\(?:/talkmill\\.dat\\|\\.talkmill\\)\\'" . talkmill-mode))

(defvar eglot-server-programs)
(with-eval-after-load 'eglot
  (add-to-list 'eglot-server-programs '(talkmill-mode "talkmill-check" "--lsp")))

(provide 'talkmill-mode)

;;; talkmill-mode.el ends here
