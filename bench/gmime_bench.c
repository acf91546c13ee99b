/* The GMime 3 side of the reader benchmark, written against GMime's public API only.
 *
 *   gmime_bench large MESSAGE OUTDIR   parse MESSAGE from a file stream, list its parts and write
 *                                      every attachment, decoded, into OUTDIR
 *   gmime_bench small LISTFILE         for every message named in LISTFILE (one path a line):
 *                                      parse, decoded subject, plain-text body, attachment names
 *
 * Prints one summary line (counts and byte totals) so that runs can be compared with the other
 * tools of the benchmark. */
#include <fcntl.h>
#include <gmime/gmime.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* Returns a message the caller must unref, or NULL both when the file cannot be opened and when
   the parser finds no message in it. */
static GMimeMessage* parse_file(const char* path) {
    int fd = open(path, O_RDONLY);
    if (fd < 0) return NULL;
    /* A seekable file stream lets the parser keep part contents as ranges of the file. */
    GMimeStream* stream = g_mime_stream_fs_new(fd);
    GMimeParser* parser = g_mime_parser_new_with_stream(stream);
    /* The parser holds its own reference, so dropping ours here is fine. The stream owns the
       descriptor and closes it when its last reference goes, which is why there is no close(). */
    g_object_unref(stream);
    GMimeMessage* message = g_mime_parser_construct_message(parser, NULL);
    g_object_unref(parser);
    return message;
}

struct large_state {
    const char* outdir;
    int parts;
    int written;
    gint64 bytes;
    int failed;
};

/* Callback for g_mime_message_foreach. The count comes before the type test, so multipart
   containers are included in parts: a multipart/mixed holding one text and one attachment gives
   parts=3 but written=1. */
static void extract_part(GMimeObject* parent, GMimeObject* part, gpointer data) {
    struct large_state* st = data;
    (void)parent;
    st->parts++;
    if (!GMIME_IS_PART(part) || !g_mime_part_is_attachment(GMIME_PART(part))) return;
    const char* name = g_mime_part_get_filename(GMIME_PART(part));
    char path[4096];
    snprintf(path, sizeof path, "%s/%s", st->outdir, name ? name : "unnamed");
    /* O_TRUNC empties a file left by an earlier run, so a shorter result cannot keep the old tail. */
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        st->failed++;
        return;
    }
    GMimeStream* out = g_mime_stream_fs_new(fd);
    GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(part));
    /* The wrapper undoes the transfer encoding while writing. A part without content gets -1 and
       so takes the same failure path as a write error. */
    gint64 n = content ? g_mime_data_wrapper_write_to_stream(content, out) : -1;
    /* The flush is part of the success test: a part enters written and bytes only once its data
       has been handed on without error. */
    if (n < 0 || g_mime_stream_flush(out) != 0)
        st->failed++;
    else {
        st->written++;
        st->bytes += n;
    }
    /* Reached on success and failure alike; releasing the stream also closes fd. */
    g_object_unref(out);
}

static int run_large(const char* message_path, const char* outdir) {
    GMimeMessage* message = parse_file(message_path);
    if (!message) {
        fprintf(stderr, "gmime_bench: cannot parse %s\n", message_path);
        return 1;
    }
    /* Positional initialiser: the zeros follow the field order of large_state, so reordering its
       fields affects this line. */
    struct large_state st = {outdir, 0, 0, 0, 0};
    g_mime_message_foreach(message, extract_part, &st);
    g_object_unref(message);
    printf("gmime large: parts=%d attachments=%d bytes=%lld failed=%d\n", st.parts, st.written,
           (long long)st.bytes, st.failed);
    return st.failed ? 1 : 0;
}

struct small_state {
    /* Borrowed from the message, without a reference of its own; valid only until the message is
       released. */
    GMimePart* text;
    int attachments;
    gint64 name_bytes;
};

static void visit_small(GMimeObject* parent, GMimeObject* part, gpointer data) {
    struct small_state* st = data;
    (void)parent;
    if (!GMIME_IS_PART(part)) return;
    GMimePart* p = GMIME_PART(part);
    /* Attachments are tested first, so an attached text file is never taken as the body. With an
       inline text/plain part and an attached notes.txt, text is the inline part, attachments is 1
       and name_bytes is 9. */
    if (g_mime_part_is_attachment(p)) {
        const char* name = g_mime_part_get_filename(p);
        st->attachments++;
        st->name_bytes += name ? (gint64)strlen(name) : 0;
    } else if (!st->text &&
               g_mime_content_type_is_type(g_mime_object_get_content_type(part), "text", "plain")) {
        st->text = p;
    }
}

/* Measures the decoded body by writing it to a memory stream; the result is in bytes, with no
   charset conversion. */
static gint64 body_length(GMimePart* part) {
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    if (!content) return 0;
    GMimeStream* mem = g_mime_stream_mem_new();
    g_mime_data_wrapper_write_to_stream(content, mem);
    gint64 n = g_mime_stream_length(mem);
    g_object_unref(mem);
    return n;
}

static int run_small(const char* list_path) {
    FILE* list = fopen(list_path, "r");
    if (!list) {
        fprintf(stderr, "gmime_bench: cannot read %s\n", list_path);
        return 1;
    }
    char line[4096];
    long messages = 0, failed = 0, attachments = 0;
    gint64 subject_bytes = 0, body_bytes = 0, name_bytes = 0;
    while (fgets(line, sizeof line, list)) {
        /* Cuts at the first CR or LF, so LF and CRLF lists both work; a last line without either
           just has its terminator rewritten. */
        line[strcspn(line, "\r\n")] = 0;
        if (!*line) continue;
        GMimeMessage* message = parse_file(line);
        if (!message) {
            failed++;
            continue;
        }
        messages++;
        const char* subject = g_mime_message_get_subject(message);
        subject_bytes += subject ? (gint64)strlen(subject) : 0;
        /* Fresh for each message, so the search for the first plain-text part starts again. */
        struct small_state st = {NULL, 0, 0};
        g_mime_message_foreach(message, visit_small, &st);
        /* Must run before the unref below, because st.text points into the message. */
        if (st.text) body_bytes += body_length(st.text);
        attachments += st.attachments;
        name_bytes += st.name_bytes;
        g_object_unref(message);
    }
    fclose(list);
    printf(
        "gmime small: messages=%ld failed=%ld subject_bytes=%lld body_bytes=%lld "
        "attachments=%ld name_bytes=%lld\n",
        messages, failed, (long long)subject_bytes, (long long)body_bytes, attachments,
        (long long)name_bytes);
    return failed ? 1 : 0;
}

int main(int argc, char** argv) {
    g_mime_init();
    /* Stays 2 for a usage error; the run functions replace it with 0, or 1 on failure. */
    int rc = 2;
    if (argc == 4 && strcmp(argv[1], "large") == 0)
        rc = run_large(argv[2], argv[3]);
    else if (argc == 3 && strcmp(argv[1], "small") == 0)
        rc = run_small(argv[2]);
    else
        fprintf(stderr, "usage: gmime_bench large MESSAGE OUTDIR | small LISTFILE\n");
    g_mime_shutdown();
    return rc;
}
