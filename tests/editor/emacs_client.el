;;; emacs_client.el --- talkmill-mode and eglot as an author uses them  -*- lexical-binding: t -*-

;; Run by emacs_test.sh in emacs --batch, in a directory holding talkmill.dat,
;; more.talkmill, other.dat and broken.dat: the mode each file gets, the
;; faces of each kind of line, M-x compile's messages, then an eglot session
;; against talkmill-check --lsp (its diagnostics, a quick fix, a rename),
;; written to REPORT.

(require 'cl-lib)
(require 'subr-x)
(load (getenv "TALKMILL_MODE"))
(require 'eglot)

(defvar report-lines nil)
(defun say (format-string &rest arguments)
  (push (apply #'format format-string arguments) report-lines))

;; Batch Emacs is never idle by itself: the timers that wait for an idle
;; editor (eglot's sending of changes among them) run here instead.
(defun run-idle-timers ()
  (dolist (timer (copy-sequence timer-idle-list))
    (timer-event-handler timer)))

;; How long each answer may take, in seconds; a hung server fails the test.
(defconst wait-seconds 10)
(defun wait-for (what condition)
  (let ((deadline (+ (float-time) wait-seconds)))
    (while (not (funcall condition))
      (when (> (float-time) deadline)
        (error "%s" what))
      (run-idle-timers)
      (accept-process-output nil 0.02))))

(defun face-name (face)
  (string-remove-suffix "-face" (string-remove-prefix "font-lock-" (format "%s" face))))

;; Each line of the buffer as its runs of one face: {text}face.
(defun faces-of-lines ()
  (font-lock-ensure)
  (goto-char (point-min))
  (let ((number 1))
    (while (not (eobp))
      (let ((end (line-end-position))
            (runs nil))
        (while (< (point) end)
          (let ((next (next-single-property-change (point) 'face nil end)))
            (push (format "{%s}%s" (buffer-substring-no-properties (point) next)
                          (face-name (get-text-property (point) 'face)))
                  runs)
            (goto-char next)))
        (say "faces %d %s" number (string-join (nreverse runs) " ")))
      (forward-line 1)
      (setq number (1+ number)))))

(defun sorted-diagnostics ()
  (sort (flymake-diagnostics) (lambda (a b) (< (flymake-diagnostic-beg a) (flymake-diagnostic-beg b)))))

;; LINE:CHARACTER, both from 1 (not the display column, which counts an
;; emoji twice).
(defun line-and-column (position)
  (save-excursion
    (goto-char position)
    (format "%d:%d" (line-number-at-pos) (1+ (- position (line-beginning-position))))))

(defun buffer-lines ()
  (split-string (buffer-substring-no-properties (point-min) (point-max)) "\n" t))

(defun modes-and-faces ()
  (dolist (name '("talkmill.dat" "more.talkmill" "other.dat"))
    (with-current-buffer (find-file-noselect name)
      (say "mode %s %s" name major-mode)))
  (with-current-buffer (find-file-noselect "more.talkmill")
    (say "comment-start %s" comment-start)
    (faces-of-lines))
  ;; C-x C-; on a word with a blank before it, twice: the ';' in column 0.
  (with-temp-buffer
    (insert "*verb\n waits\n")
    (talkmill-mode)
    (goto-char (point-min))
    (forward-line 1)
    (comment-line 1)
    (say "commented %s" (string-join (buffer-lines) " / "))
    (forward-line -1)
    (comment-line 1)
    (say "uncommented %s" (string-join (buffer-lines) " / "))))

;; M-x compile of the checker with talkmill-check.el loaded: each finding a
;; message of its file, line and kind (2 error, 1 warning, 0 information).
(defun compile-findings ()
  (load (getenv "TALKMILL_CHECK_EL"))
  (let ((finished nil))
    (let ((compilation-finish-functions (list (lambda (_buffer _how) (setq finished t)))))
      (compile "talkmill-check broken.dat")
      (wait-for "the compilation did not finish" (lambda () finished)))
    (with-current-buffer "*compilation*"
      (goto-char (point-min))
      (let ((found nil))
        (while (setq found (text-property-search-forward 'compilation-message nil nil t))
          (let* ((message (prop-match-value found))
                 (location (compilation--message->loc message)))
            (say "compile %s:%d %d" (caar (compilation--loc->file-struct location))
                 (compilation--loc->line location) (compilation--message->type message))))))))

(defun session ()
  (find-file "talkmill.dat")
  ;; M-x eglot, as an author starts it: the server from eglot-server-programs.
  (call-interactively #'eglot)
  (let ((server (eglot-current-server)))
    (cl-assert server nil "eglot did not connect")
    (say "server %s" (plist-get (eglot--server-info server) :name))
    (wait-for "no diagnostics arrived" (lambda () (flymake-diagnostics)))
    (dolist (d (sorted-diagnostics))
      (say "diagnostic %s-%s %s %s" (line-and-column (flymake-diagnostic-beg d))
           (line-and-column (flymake-diagnostic-end d)) (flymake-diagnostic-type d)
           (flymake-diagnostic-text d)))

    ;; The did-you-mean on line 2, taken from the actions offered as a user would.
    (goto-char (point-min))
    (forward-line 1)
    (search-forward "[anm")
    (let ((offered nil)
          (last-nonmenu-event ?\r))
      (cl-letf (((symbol-function 'completing-read)
                 (lambda (_prompt collection &rest _)
                   (setq offered (mapcar #'car collection))
                   (car offered))))
        (call-interactively #'eglot-code-actions))
      (say "actions %s" (string-join offered " | ")))
    (say "after the fix %s" (string-join (buffer-lines) " / "))
    (wait-for "the fixed line kept its diagnostic" (lambda () (null (flymake-diagnostics))))
    (say "diagnostics after the fix %d" (length (flymake-diagnostics)))

    ;; A class renamed from its header: the placeholders past the emoji and
    ;; the guillemet follow.
    (goto-char (point-min))
    (search-forward "*anim")
    (eglot-rename "beast")
    (say "after the rename %s" (string-join (buffer-lines) " / "))

    ;; What eglot-shutdown sends, without its killing a server that has not
    ;; yet gone: the server ends by itself, with status 0.
    (let ((process (jsonrpc--process server)))
      (jsonrpc-request server :shutdown nil)
      (jsonrpc-notify server :exit nil)
      (wait-for "the server did not stop" (lambda () (not (process-live-p process))))
      (say "server exit %d" (process-exit-status process)))))

(let ((status 0))
  (condition-case failure
      (progn (modes-and-faces) (compile-findings) (session))
    ;; A prompt, which batch Emacs cannot answer, quits.
    (t (say "failed: %s" (error-message-string failure))
           (setq status 1)))
  (with-temp-file (getenv "REPORT")
    (insert (string-join (nreverse report-lines) "\n") "\n"))
  (kill-emacs status))

;;; emacs_client.el ends here
