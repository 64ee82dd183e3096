// Statements kept by the connection: reused with nothing left of their last
// run, right after another connection changes the schema, and after a failed
// step.
#include "StoreTestSupport.hpp"

using namespace pelisk;
using namespace pelisk::storetest;

namespace {

class StatementCache : public ::testing::Test {
protected:
    void SetUp() override {
        db = std::make_unique<SqliteDatabase>(path, true);
        db->exec("CREATE TABLE t (k INTEGER PRIMARY KEY, v BLOB);");
    }

    void insert(std::int64_t k, std::optional<std::string> v) {
        SqliteStatement st(*db, "INSERT INTO t (k, v) VALUES (?1, ?2);");
        st.bindInt64(1, k);
        if (v) st.bindText(2, *v);
        st.stepDone();
    }

    // The third column of `SELECT *` (0 while there is none) and v of row k,
    // through the one kept statement.
    std::pair<std::int64_t, std::string> row(std::int64_t k) {
        SqliteStatement st(*db, "SELECT * FROM t WHERE k = ?1;");
        st.bindInt64(1, k);
        if (!st.stepRow()) return {0, "none"};
        const ByteView v = st.columnView(1);
        return {st.columnInt64(2), v.empty() ? "" : std::string(v.begin(), v.end())};
    }

    TempDir dir;
    std::filesystem::path path = dir / "cache.sqlite";
    std::unique_ptr<SqliteDatabase> db;
};

TEST_F(StatementCache, ReusedStatementKeepsNoBindingOrRowOfItsLastRun) {
    insert(1, "first");
    insert(2, std::nullopt);  // the kept insert's old text binding must not reappear
    EXPECT_EQ(row(1).second, "first");
    EXPECT_EQ(row(2).second, "");
    EXPECT_EQ(row(3).second, "none");
    const std::size_t kept = db->cachedStatementCount();
    for (int i = 0; i < 20; ++i) (void)row(1);
    EXPECT_EQ(db->cachedStatementCount(), kept) << "one kept statement per text";

    // Two of the same text at once are two statements; both run.
    SqliteStatement outer(*db, "SELECT * FROM t WHERE k = ?1;");
    outer.bindInt64(1, 1);
    ASSERT_TRUE(outer.stepRow());
    EXPECT_EQ(row(2).second, "");
    EXPECT_EQ(std::string(outer.columnView(1).begin(), outer.columnView(1).end()), "first");
}

TEST_F(StatementCache, SchemaChangedByAnotherConnectionIsSeenByKeptStatements) {
    insert(1, "a");
    ASSERT_EQ(row(1), std::make_pair(std::int64_t{0}, std::string("a")));
    {
        SqliteDatabase other(path, false);
        other.exec("ALTER TABLE t ADD COLUMN extra INTEGER DEFAULT 7;");
    }
    EXPECT_EQ(row(1), std::make_pair(std::int64_t{7}, std::string("a")));
    {
        SqliteDatabase other(path, false);
        other.exec("DROP TABLE t; CREATE TABLE t (k INTEGER PRIMARY KEY, v BLOB);");
    }
    EXPECT_EQ(row(1).second, "none");
    insert(1, "b");
    EXPECT_EQ(row(1), std::make_pair(std::int64_t{0}, std::string("b")));
    {
        SqliteDatabase other(path, false);
        other.exec("DROP TABLE t;");
    }
    // A kept statement whose table is gone fails at its step, like a new one at preparing.
    EXPECT_THROW(row(1), PXVaultError);
    EXPECT_THROW(SqliteStatement(*db, "SELECT * FROM t WHERE k = ?1;", SqliteStatement::Fresh{}),
                 PXVaultError);
}

TEST_F(StatementCache, StatementWhoseStepFailedRunsAgain) {
    insert(1, "a");
    EXPECT_THROW(insert(1, "duplicate"), PXVaultError);
    insert(2, "b");  // the kept insert after its failure
    EXPECT_EQ(row(2).second, "b");
    // And inside a transaction rolled back to a savepoint.
    db->exec("BEGIN;");
    SqliteStatement(*db, "SAVEPOINT s;").stepDone();
    EXPECT_THROW(insert(2, "duplicate"), PXVaultError);
    db->exec("ROLLBACK TO s; RELEASE s;");
    insert(3, "c");
    db->exec("COMMIT;");
    EXPECT_EQ(row(3).second, "c");
    EXPECT_EQ(row(2).second, "b");
}

}  // namespace
