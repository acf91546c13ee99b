// The archive scan for the Python package: a folder listed as the scan walks it, listed files
// scanned into a JSON-lines file, and task files folded into an index. Paths cross as bytes (the
// file system's own); every call releases the interpreter's lock while it works.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <string>
#include <tuple>
#include <vector>

#include "archive/index.h"
#include "archive/jsonl.h"
#include "archive/scan.h"

namespace py = pybind11;

namespace {

using orvela::archive::FileInfo;
using orvela::archive::FolderEntry;
using orvela::archive::SourceKind;

const char* KindName(SourceKind kind) {
    return kind == SourceKind::kMaildir ? "maildir" : "file";
}

SourceKind KindNamed(const std::string& name) {
    if (name == "maildir") return SourceKind::kMaildir;
    if (name == "file") return SourceKind::kFile;
    throw py::value_error("unknown kind of file: " + name);
}

py::dict Summary(const orvela::archive::ScanSummary& summary) {
    py::dict out;
    out["messages"] = summary.messages;
    out["errors"] = summary.errors;
    out["bytes"] = summary.bytes;
    out["links_skipped"] = summary.links_skipped;
    out["others_skipped"] = summary.others_skipped;
    return out;
}

// (files, folders, links skipped, others skipped, unreadable entries): files as (path, size,
// mtime_ns, kind), folders as (path, kind), unreadable entries as (path, reason).
py::tuple ListFolder(const py::bytes& path, const std::string& kind) {
    const std::string folder = path;
    const SourceKind folder_kind = KindNamed(kind);
    std::vector<FolderEntry> entries;
    std::string error;
    bool listed;
    {
        py::gil_scoped_release unlocked;
        listed = orvela::archive::ListFolder(folder, folder_kind, &entries, &error);
    }
    if (!listed) throw py::value_error(folder + ": " + error);
    py::list files, folders, unreadable;
    int64_t links = 0, others = 0;
    for (const FolderEntry& e : entries) {
        switch (e.type) {
            case FolderEntry::Type::kFile:
                files.append(py::make_tuple(py::bytes(e.file.path), e.file.size, e.file.mtime_ns,
                                            KindName(e.file.kind)));
                break;
            case FolderEntry::Type::kFolder:
                folders.append(py::make_tuple(py::bytes(e.file.path), KindName(e.file.kind)));
                break;
            case FolderEntry::Type::kLink:
                ++links;
                break;
            case FolderEntry::Type::kOther:
                ++others;
                break;
            case FolderEntry::Type::kUnreadable:
                unreadable.append(py::make_tuple(py::bytes(e.file.path), e.error));
                break;
        }
    }
    return py::make_tuple(files, folders, links, others, unreadable);
}

// Scans files (path, kind) into the JSON-lines file `output`; the summary, or an OSError when the
// output cannot be written.
py::dict ScanFiles(const std::vector<std::tuple<py::bytes, std::string>>& listed,
                   const py::bytes& output, bool body, int jobs) {
    std::vector<FileInfo> files;
    files.reserve(listed.size());
    for (const auto& [path, kind] : listed) {
        FileInfo file;
        file.path = path;
        file.kind = KindNamed(kind);
        files.push_back(std::move(file));
    }
    const std::string out = output;
    orvela::archive::ScanOptions options;
    options.jobs = jobs;
    options.body = body ? orvela::archive::BodyText::kKeep : orvela::archive::BodyText::kDrop;
    orvela::archive::ScanResult result;
    {
        py::gil_scoped_release unlocked;
        result = orvela::archive::ScanListedToJsonLines(files, out, options);
    }
    if (result.status == orvela::archive::ScanResult::Status::kFailed)
        throw py::value_error(result.error);
    return Summary(result.summary);
}

// Folds the task files of `folders` into the index `database`; the summary, or a ValueError.
py::dict ImportIndex(const std::vector<py::bytes>& folders, const py::bytes& database) {
    std::vector<std::string> names(folders.begin(), folders.end());
    const std::string db = database;
    orvela::archive::IndexResult result;
    {
        py::gil_scoped_release unlocked;
        result = orvela::archive::ImportJsonLines(names, db);
    }
    if (result.status == orvela::archive::IndexResult::Status::kFailed)
        throw py::value_error(result.error);
    py::dict out = Summary(result.summary);
    out["first_error"] = result.error;
    return out;
}

}  // namespace

PYBIND11_MODULE(_archive, m) {
    m.doc() =
        "The archive scan's native part: folder listings, scans of listed files, index import";
    m.def("list_folder", &ListFolder, py::arg("path"), py::arg("kind") = "file",
          "One folder as the scan walks it: (files, folders, links skipped, others skipped, "
          "unreadable entries).");
    m.def("scan_files", &ScanFiles, py::arg("files"), py::arg("output"), py::arg("body") = false,
          py::arg("jobs") = 1,
          "Scans listed files, (path, kind) each, into a JSON-lines file; returns the summary.");
    m.def("import_index", &ImportIndex, py::arg("folders"), py::arg("database"),
          "Folds the JSON-lines files of the folders into an index; returns the summary.");
}
