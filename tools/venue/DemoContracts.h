#pragma once

#include <QString>

namespace db { class Database; }

// The demo venue's contract companies: bills charged to them on account and
// not collected yet, the payment methods a bill is charged to a company or a
// hotel guest account by, and the settings naming them.
namespace venue {

// Payment methods: "合约单位挂帐" (a bill charged to the contract company
// chosen at checkout) and "酒店客房挂帐" (to a hotel guest account).
inline constexpr char DemoContractPayCode[] = "08";
inline constexpr char DemoHotelPayCode[] = "09";

// Contract numbers: two companies under contract until 2099 and one whose
// contract ended on 2023-12-31 (listed by the picker, refused at checkout).
inline constexpr char DemoContractNo1[] = "HT001"; // 华信科技有限公司 (HXKJ)
inline constexpr char DemoContractNo2[] = "HT002"; // 东方国际旅行社 (DFGJLXS)
inline constexpr char DemoContractNo3[] = "HT003"; // 蓝海贸易公司 (LHMYGS), expired

// Why the companies cannot be added ("" when they can): they need the tables
// and columns the station's start-up upgrade adds, the two payment codes
// free, and are added once only.
QString demoContractsRefusal(db::Database& db);

// Adds the three companies; three settled bills charged on account and still
// open (华信科技 000002 of three days ago, 234, and 000004 of yesterday, 192;
// 东方国际旅行社 000003 of two days ago, 272), each with its order lines,
// its payment line by the contract method and its receivable; the two
// payment methods; and the settings "收银" / "合约单位挂帐的付款方式代码" =
// 08, "酒店客房挂帐的付款方式代码" = 09, "允许撤消设定小时数之内的合约单位挂帐收款记录"
// = 12 and "允许撤消合约单位挂帐收款的权限ID" = 2 (the supervisor's role
// confirms a collection's reversal). One transaction; throws db::DbError.
void addDemoContracts(db::Database& db);

} // namespace venue
