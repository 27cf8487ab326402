// The master link of a detail data set, over an in-memory master.
#include <gtest/gtest.h>

#include "components/MemoryData.h"
#include "platform/dataset/MasterDataLink.h"

TEST(MasterDataLink, FollowsTheMastersRecordsFieldsAndState)
{
    TExMemoryData master;
    master.FieldDefs().Add("ID", ftInteger);
    master.FieldDefs().Add("NOTE", ftString, 10);
    TExMemoryData detail;
    detail.FieldDefs().Add("X", ftInteger);
    detail.Open();
    TDataSource source(&master);

    TMasterDataLink link(&detail);
    int changes = 0, disables = 0;
    link.OnMasterChange = [&](TMasterDataLink &) { ++changes; };
    link.OnMasterDisable = [&](TMasterDataLink &) { ++disables; };
    link.SetFieldNames("ID");
    link.SetDataSource(&source);
    EXPECT_TRUE(link.Fields().empty()); // the master is closed
    EXPECT_EQ(disables, 2);

    master.Open();
    ASSERT_EQ(link.Fields().size(), 1u);
    EXPECT_EQ(link.Fields()[0], master.FieldByName("ID"));
    EXPECT_GE(changes, 1);
    for (int i = 1; i <= 3; ++i) {
        master.Append();
        master.FieldByName("ID")->SetAsInteger(i);
        master.Post();
    }

    // Moving the master, or changing one of its linked fields, is a change;
    // another field is not.
    changes = 0;
    master.First();
    EXPECT_EQ(changes, 1);
    master.Next();
    EXPECT_EQ(changes, 2);
    master.Edit();
    const int afterEdit = changes;
    master.FieldByName("NOTE")->SetAsString("x");
    EXPECT_EQ(changes, afterEdit);
    master.FieldByName("ID")->SetAsInteger(9);
    EXPECT_EQ(changes, afterEdit + 1);
    master.Cancel();

    // A closed detail hears nothing.
    detail.Close();
    changes = 0;
    master.Next();
    EXPECT_EQ(changes, 0);
    detail.Open();

    disables = 0;
    master.Close();
    EXPECT_EQ(disables, 1);
    EXPECT_TRUE(link.Fields().empty());
}
