// The fix pipeline of one file, its checks read through descriptors.
#include "check/edits/fix_file.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <span>
#include <thread>

#include "check/edits/fixable_copy.h"
#include "check/edits/fixes.h"
#include "check/edits/replace_file.h"
#include "check/edits/unified_diff.h"
#include "phrase_data/phrase_store.h"

namespace talkmill {

namespace {

// A check that could not read its file, for the errno value error.
CheckResult read_failure(int error) {
    CheckResult failed;
    failed.load.fault = LoadFault::READ_ERROR;
    failed.read_errno = error;
    return failed;
}

// The check of what fd gives from offset start, read as the plain check reads a file.
CheckResult check_descriptor(int fd, uint64_t start, const CheckSettings& settings) {
    // The stream gets a duplicate, so fclose below closes only that and the caller's fd stays
    // open. Both share one file offset, which an earlier pass may have left anywhere, hence the
    // seek to start before the check reads. On a pipe the seek fails without effect, and reading
    // goes on from the pipe's front.
    const int copy = ::dup(fd);
    FILE* file = copy >= 0 ? ::fdopen(copy, "r") : nullptr;
    if (file == nullptr) {
        // Taken before close, which may overwrite errno.
        const int error = errno;
        if (copy >= 0) {
            ::close(copy);
        }
        return read_failure(error);
    }
    ::lseek(copy, static_cast<off_t>(start), SEEK_SET);
    CheckResult result = check_stream(file, settings);
    std::fclose(file);
    return result;
}

// The check of file's bytes with edits made, fed to it through a pipe.
CheckResult check_edited(const OpenedFile& file, std::span<const TextEdit> edits,
                         const CheckSettings& settings) {
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return read_failure(errno);
    }
    // A pipe holds a limited amount, so the copy is written from a second thread while this one
    // reads; in one thread, a longer file would fill the pipe and block for good.
    std::thread writer([&file, edits, in = ends[1]] {
        // A check that stops reading ends the copy with EPIPE, not the run.
        sigset_t pipe_signal;
        sigemptyset(&pipe_signal);
        sigaddset(&pipe_signal, SIGPIPE);
        ::pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
        copy_edited_to(file, edits, in);
        ::close(in);
    });
    CheckResult result = check_descriptor(ends[0], 0, settings);
    ::close(ends[0]);
    // The read end must be closed before this join: if the check stopped early, a writer blocked
    // on a full pipe then gets EPIPE and ends, where it would otherwise wait forever.
    writer.join();
    return result;
}

// edited stays false: callers use this only before any edit is shown or made.
FileFix stopped(FixFault fault, CheckResult check) {
    FileFix fix;
    fix.fault = fault;
    fix.check = std::move(check);
    return fix;
}

}  // namespace

bool same_load(const CheckResult& a, const CheckResult& b) {
    if (!a.store || !b.store || a.load.fault != b.load.fault) {
        return false;
    }
    const PhraseStore& x = *a.store;
    const PhraseStore& y = *b.store;
    // Compares the first count entries alone. The counts are compared before it runs, so x's count
    // holds for y as well.
    const auto same = [](const auto& first, const auto& second, int16_t count) {
        return std::equal(first.begin(), first.begin() + count, second.begin());
    };
    return x.word_count == y.word_count && x.class_count == y.class_count &&
           x.phrase_count == y.phrase_count && same(x.words, y.words, x.word_count) &&
           same(x.class_names, y.class_names, x.class_count) &&
           same(x.class_word_counts, y.class_word_counts, x.class_count) &&
           same(x.phrases, y.phrases, x.phrase_count);
}

FileFix fix_opened_file(const OpenedFile& file, const FixSettings& settings) {
    const CheckSettings check_settings = {.now = settings.now};
    CheckResult result = check_descriptor(file.fd, file.start, check_settings);
    if (check_failed(result)) {
        return stopped(FixFault::NONE, std::move(result));
    }
    PassSummary read;
    // This pass also fills read with the size and hash of the file's bytes, which replace_file
    // later needs to tell whether the file is still the one read.
    const FixableCopy copy = fixable_copy(file, result.load, read);
    if (read.error != 0) {
        FileFix fix = stopped(FixFault::READ, std::move(result));
        fix.read_error = read.error;
        return fix;
    }
    CheckResult copy_result = check_bytes(copy.bytes, check_settings);
    if (check_failed(copy_result)) {
        return stopped(FixFault::NONE, std::move(copy_result));
    }
    // The fixes are proved on the copy: it must be the file's model.
    if (!same_load(result, copy_result)) {
        return stopped(FixFault::COPY, std::move(result));
    }
    const std::vector<QuickFix> fixes = quick_fixes(copy_result, copy.bytes);
    if (fixes.empty()) {
        return stopped(FixFault::NONE, std::move(result));
    }
    std::vector<TextEdit> edits;
    for (const QuickFix& fix : fixes) {
        for (const TextEdit& edit : fix.edits) {
            // Fixes carry offsets in the copy, which lacks some comment lines. If a piece starts
            // at 100 in the copy and 160 in the file, an edit at 130 moves to 160 + (130 - 100) =
            // 190.
            edits.push_back({file_offset(copy, edit.offset), edit.length, edit.replacement});
        }
    }
    // The diff and the replacement need edits in file order; a stable sort keeps those at one
    // offset in the order the fixes gave them.
    std::stable_sort(edits.begin(), edits.end(),
                     [](const TextEdit& a, const TextEdit& b) { return a.offset < b.offset; });
    FileFix done;
    done.edited = true;
    if (settings.diff) {
        if (const int error = write_unified_diff(settings.name, file, edits, settings.diff_out);
            error != 0) {
            done.fault = FixFault::READ;
            done.read_error = error;
            return done;
        }
        // The file itself is unchanged here, so the edited bytes are checked as they stream past.
        done.check = check_edited(file, edits, check_settings);
        return done;
    }
    int fixed = -1;
    done.file_error = replace_file(file, edits, read, fixed);
    if (done.file_error.fault != FileFault::NONE) {
        done.fault = FixFault::FILE;
        return done;
    }
    for (const QuickFix& fix : fixes) {
        done.fixed.push_back(
            {file_line(copy, copy_result.report->findings[fix.finding].line), fix.title});
    }
    // Reads the fixed file through the descriptor replace_file handed over, not by name, which
    // could by now lead elsewhere.
    done.check = check_descriptor(fixed, 0, check_settings);
    ::close(fixed);
    return done;
}

}  // namespace talkmill
