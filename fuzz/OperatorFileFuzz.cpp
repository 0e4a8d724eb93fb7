// The operator-file reader on decrypted content from outside, handed over in two pieces as the
// file reader hands its chunks: whatever it lists, the queries agree with each other.
#include "CLBuffer.h"
#include "FuzzCheck.h"
#include "OperatorFile.h"
#include "OperatorTestRig.h"

#include <QCoreApplication>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace
{

OperatorTestRig::Rig* rig = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication application(*argc, *argv);
    static OperatorTestRig::Rig instance;
    rig = &instance;
    FUZZ_CHECK(rig->Run({"-config", OperatorFile::ShippedFile()}) == CLStatusCode());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    OperatorManager manager(rig->communicator.get(), CLString(), CLString());
    const std::size_t half = size / 2;
    FUZZ_CHECK(manager.Parse(CLBuffer(data, half), false));
    const bool listed = manager.Parse(CLBuffer(data + half, size - half), true);

    CLList<OperatorManager::OperatorItem> items;
    manager.ListAllOperators(items);
    FUZZ_CHECK(items.Count() == manager.GetNumberOfAvailableOperators());
    FUZZ_CHECK(listed == (items.Count() > 0));
    for (const OperatorManager::OperatorItem* item : items)
    {
        // An id outside the four known ones is listed as none of them.
        FUZZ_CHECK(item->id >= 0 && item->id <= OperatorManager::OPERATOR_NONE);
        if (item->id != OperatorManager::OPERATOR_NONE)
            FUZZ_CHECK(manager.GetOperator(item->id) != nullptr);
    }
    return 0;
}
