/*
 * Joins the text header, the frame list and the images into one string; an image with pixels goes
 * inline through imgw_q6 with four channels, one without as a PNG line giving its name.
 */
#include "tools/lib/seq_writer.h"

#include "tools/lib/image_writers.h"

std::string seqw_file(const std::vector<int> &frames, int frame_time, bool loop,
                      const std::vector<SeqWriterImage> &images) {
    std::string out = "ANIM1\n" + std::to_string(frames.size()) + " " +
                      std::to_string(images.size()) + " " + std::to_string(frame_time) + " " +
                      (loop ? "1" : "0") + "\n";
    for (const int f : frames)
        out += std::to_string(f) + " ";
    out += "\n";
    for (const SeqWriterImage &im : images) {
        if (im.rgba)
            out += imgw_q6(im.rgba, im.width, im.height, 4);
        else
            out += "PNG " + im.png_name + "\n";
    }
    return out;
}
