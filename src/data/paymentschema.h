#pragma once
// The tables of the money of each insured year, for the file and for the server: the amount due
// per year and identity status, the payments (one per registration and year, its receipt number
// unique within the year) and their refunds. Money is whole fen in an integer column. A payment
// and a refund keep the name and identity number they were made for, so a corrected registration
// does not rewrite a receipt. BatchID is the submission that carried the row (Sub_Batch), null
// while it was never submitted; ImportTag names the list import that wrote a payment.
#include <QStringList>

namespace Schema {

QStringList PaymentTablesOnFile();
QStringList PaymentTablesOnServer();

}  // namespace Schema
