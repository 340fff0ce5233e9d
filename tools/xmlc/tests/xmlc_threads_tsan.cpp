// A loaded compiled document is read from several threads at once.
#include "xmlc/xmlc.h"

#include "jx_core/file/jx_file.h"
#include "jx_core/file/jx_file_memory.h"
#include "jx_core/xml/jx_xml_lite.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

// One loaded document is shared without a lock; the threads only call its getters and walk its
// siblings.
TEST(XmlLiteThreads, ConcurrentReadersSeeTheSameDocument)
{
    std::string xml = "<level>";
    for (int i = 0; i < 200; ++i)
        xml += "<object id=\"" + std::to_string(i) + "\" x=\"" + std::to_string(i * 0.5) + "\"/>";
    xml += "</level>";
    std::vector<u8> xmc;
    std::string error;
    ASSERT_TRUE(XmlcCompile(xml.data(), xml.size(), xmc, error)) << error;
    CKMemoryFile file;
    ASSERT_TRUE(file.OpenMemory(xmc.data(), u32(xmc.size()), u32(xmc.size()), eRead, 0, "level.xmc"));
    CKXmlNodeLite doc;
    ASSERT_TRUE(doc.Load(&file));

    auto sum = [&doc]
    {
        double s = 0;
        for (int round = 0; round < 50; ++round)
            for (const CKXmlNode* o = doc.GetChild("object"); o; o = o->GetNextSiblingSameName())
                s += o->GetAttributeInt("id", 0) + o->GetAttributeFloat("x", 0);
        return s;
    };
    // Each thread writes only its own slot, and the slots are read after all the joins.
    double results[4] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] { results[t] = sum(); });
    for (std::thread& t : threads)
        t.join();
    // The ids add up to 19,900 and the x values to 9,950, so 50 rounds give 1,492,500. The x
    // values are multiples of 0.5, so nothing is rounded and an exact comparison works.
    const double expected = 50 * (199 * 200 / 2 + 0.5 * 199 * 200 / 2);
    for (double r : results)
        EXPECT_EQ(r, expected);
}
