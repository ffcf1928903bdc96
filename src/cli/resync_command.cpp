// resync: an image read past silence, trailers, junk and slipped bits, written out whole.
#include "commands.h"
#include "file_io.h"
#include "image_report.h"

int run_resync(const std::string &image_path, const std::string &out, bool force) {
  if (!output_allowed({image_path}, out, force, "is the image read; it is never written"))
    return exit_trouble;
  CasImage image;
  std::string reason;
  if (!load_image(image_path, image, reason, CasReading::resync)) {
    report_file_error(image_path, reason);
    return exit_trouble;
  }
  const ImageReport report = examine(image, CasReading::resync);
  for (const SkippedStretch &s : report.end.skipped)
    put_line("skipped " + stretch_text(s));
  if (image.blocks.empty()) {
    put_line("no blocks found; nothing written");
    return exit_problem;
  }
  if (!write_image(image, out, force, reason)) {
    report_file_error(out, reason);
    return exit_trouble;
  }
  put_line("wrote " + out + ": " + summary_text(report));
  return report.good() ? exit_good : exit_problem;
}
