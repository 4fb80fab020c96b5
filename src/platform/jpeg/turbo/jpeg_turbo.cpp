/*
 * Encodes pixel rows to JPEG through libjpeg and hands the compressed bytes to the caller's sink
 * in chunks of up to CHUNK bytes. The library fills a heap buffer, and the three destination
 * callbacks set it up, pass it on when full and flush the rest. Library errors leave by longjmp,
 * while a sink that refuses bytes only sets a flag, read once encoding is over.
 */
#include "platform/jpeg/jpeg.h"

#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>

namespace {

constexpr size_t CHUNK = 16384;

// mgr must stay the first member: ErrorExit casts the library's err pointer back to the whole
// trap.
struct ErrorTrap {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

// libjpeg's default handler ends the process; jump back to the encoder instead.
[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
    ErrorTrap* trap = reinterpret_cast<ErrorTrap*>(cinfo->err);
    std::longjmp(trap->jump, 1);
}

void OutputMessage(j_common_ptr) {}

struct Destination {
    jpeg_destination_mgr mgr;
    const JpegSink* sink;
    bool failed;
    JOCTET buffer[CHUNK];
};

void InitDestination(j_compress_ptr cinfo) {
    Destination* d = reinterpret_cast<Destination*>(cinfo->dest);
    d->mgr.next_output_byte = d->buffer;
    d->mgr.free_in_buffer = CHUNK;
}

// The library calls this only when the whole buffer is full, so all CHUNK bytes go out whatever
// free_in_buffer says. It returns TRUE even after a refused write, since FALSE would mean
// suspending the output; the sink may therefore be offered more chunks after a refusal.
boolean EmptyBuffer(j_compress_ptr cinfo) {
    Destination* d = reinterpret_cast<Destination*>(cinfo->dest);
    if (!d->sink->write(d->sink->user, d->buffer, uint32_t(CHUNK)))
        d->failed = true;
    d->mgr.next_output_byte = d->buffer;
    d->mgr.free_in_buffer = CHUNK;
    return TRUE;
}

// Writes the last, partly filled chunk: with 16000 bytes still free, 384 go out.
void TermDestination(j_compress_ptr cinfo) {
    Destination* d = reinterpret_cast<Destination*>(cinfo->dest);
    const uint32_t used = uint32_t(CHUNK - d->mgr.free_in_buffer);
    if (used && !d->sink->write(d->sink->user, d->buffer, used))
        d->failed = true;
}

} // namespace

bool JpegAvailable() {
    return true;
}

bool JpegEncodeBgrx(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t stride,
                    uint32_t quality, const JpegSink& sink) {
    if (!width || !height || width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION)
        return false;
    jpeg_compress_struct cinfo;
    ErrorTrap trap;
    // The output buffer lives on the heap, off small thread stacks.
    Destination* dest = new Destination;
    dest->sink = &sink;
    dest->failed = false;
    cinfo.err = jpeg_std_error(&trap.mgr);
    trap.mgr.error_exit = ErrorExit;
    trap.mgr.output_message = OutputMessage;
    // ErrorExit lands here with 1. dest is not reassigned after setjmp, so it still holds its
    // value and can be deleted.
    if (setjmp(trap.jump)) {
        jpeg_destroy_compress(&cinfo);
        delete dest;
        return false;
    }
    jpeg_create_compress(&cinfo);
    dest->mgr.init_destination = InitDestination;
    dest->mgr.empty_output_buffer = EmptyBuffer;
    dest->mgr.term_destination = TermDestination;
    cinfo.dest = &dest->mgr;
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, int(quality), TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // The product is widened first: row 20000 at a stride of 240000 starts at byte 4800000000,
        // past 32 bits.
        JSAMPROW row = const_cast<JSAMPROW>(pixels + size_t(cinfo.next_scanline) * stride);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    const bool ok = !dest->failed;
    delete dest;
    return ok;
}
