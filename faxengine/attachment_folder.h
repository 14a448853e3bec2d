// The file an e-mail or internet fax send attaches is rendered in a folder of its own, made
// fresh (0700) in the program's temporary folder for that one send, under the name the
// recipient sees ("report.tif" for the fax file "report.dcx"). Nothing is written beside the
// user's fax file, and no name there is ever truncated, followed or deleted.
//
//   std::string tiff;
//   uint16_t e = MakeAttachmentPath(g_Paths.TmpFilesDir, "report.tif", &tiff);
//   // tiff: <tmpfiles>/attach-Xy12Ab/report.tif; the writers create it exclusively
//   ...
//   DiscardAttachment(g_Paths.TmpFilesDir, tiff);   // the file, a PDF made from it, the folder
#pragma once

#include <cstdint>
#include <string>

namespace tarvix {

// Makes a new private folder in tmp_dir and gives the path of `name` inside it (the file
// itself is not created). 0, or Snd_TiffCreateFileName for a name that is no plain file
// name, or Snd_TiffCreateFile when the folder cannot be made.
uint16_t MakeAttachmentPath(const std::string& tmp_dir, const std::string& name, std::string* path);

// Removes `file`. When it lies in a folder MakeAttachmentPath made in tmp_dir, whatever else
// the send left there (a PDF, a part written when a conversion failed) and the folder go too.
void DiscardAttachment(const std::string& tmp_dir, const std::string& file);

// Removes the attachment folders a send left in tmp_dir when the program was killed during
// it. Called when the engine starts, while no send can hold one. The number removed.
int DiscardLeftAttachments(const std::string& tmp_dir);

}  // namespace tarvix
