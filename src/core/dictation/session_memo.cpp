#include "core/dictation/session.h"

#include <system_error>

#include "core/audio/memo_files.h"
#include "core/audio/memo_recorder.h"
#include "core/audio/microphone_keeper.h"

namespace orlato {

SessionEnd run_memo_session(const SessionJob& job) {
    const DictationServices& services = *job.services;
    const Settings& settings = job.context->settings;
    SessionEnd end;
    if (!services.encoder || !services.create_recording_file || !services.create_folders || !services.exists ||
        !services.remove || !services.local_time) {
        end.result = std::unexpected(Error{ErrorKind::Memo, "voice memos cannot be saved on this system"});
        return end;
    }
    MemoServices memo{
        .backend = services.keeper->backend(),
        .encoder = *services.encoder,
        .create_recording_file = services.create_recording_file,
        .create_folders = services.create_folders,
        .exists = services.exists,
        .remove = services.remove,
        .local_time = services.local_time,
        .unsaved_folder = {},
        .open_writer = services.open_writer,
    };
    if (services.unsaved_memos_folder) {
        if (auto folder = services.unsaved_memos_folder()) memo.unsaved_folder = *folder;
    }
    const std::filesystem::path documents =
        services.documents_folder ? services.documents_folder() : std::filesystem::path();
    const MemoRequest request{settings.microphone, memo_folder(settings.memo_dir, documents)};

    auto recorded = record_memo(request, job.flags->capture, memo);
    if (!recorded) {
        end.result = std::unexpected(recorded.error());
        return end;
    }
    if (!*recorded) return end;

    MemoSavedOutcome saved{(*recorded)->path, (*recorded)->seconds, false, job.request};
    if (settings.memo_to_clipboard) {
        // The clipboard's file list wants a full path; a relative memo folder
        // setting would otherwise give a file that no paste can find.
        std::error_code error;
        std::filesystem::path full = std::filesystem::absolute(saved.path, error);
        if (error) full = saved.path;
        Status put = services.put_file_on_clipboard ? services.put_file_on_clipboard(full)
                                                    : Status(fail("there is no clipboard"));
        if (put)
            saved.on_clipboard = true;
        else
            session_log(job, "putting the memo on the clipboard failed: " + put.error().text);
    }
    end.result = std::move(saved);
    return end;
}

}  // namespace orlato
