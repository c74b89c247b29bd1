#include "portable/core/client_image.h"

#include "portable/core/build_info_record.h"
#include "portable/core/pe_image.h"

namespace qolu {

Status inspectClientImage(RandomAccessReader& reader) {
  Result<PeImage> image = parsePeImage(reader);
  if (!image) return fail(image.error());
  if (image->Machine != kMachineAmd64) return fail("需要 x64 Windows 客户端");
  if ((image->Characteristics & kFileExecutableImage) == 0 ||
      (image->Characteristics & kFileDll) != 0) {
    return fail("升级文件必须为可执行程序");
  }
  if (image->OptionalHeaderMagic != kMagicPe32Plus) return fail("需要 PE32+ 可执行文件");
  // Launcher builds carry the record and clients do not: a launcher offered as a client would
  // start itself again instead of the client.
  if (hasBuildInfoRecord(reader, *image)) return fail("升级文件必须为原生业务程序，不能是启动器");
  return {};
}

}  // namespace qolu
