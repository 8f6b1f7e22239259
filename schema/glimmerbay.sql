-- The suite's database. Programs read most columns by ordinal, so the column
-- order of every table is part of its definition and must not change.
-- Dates are ISO text: YYYY-MM-DD or YYYY-MM-DD HH:MM:SS. Every date/time column
-- refuses any other text: its CHECK asks that the value read back unchanged through
-- date(x, '+0 days') or datetime(x, '+0 days'), which also refuses impossible days
-- (2026-02-30) and hours (24:00:00), so that text order is time order. A NULL stays
-- allowed where the column allows it.
PRAGMA foreign_keys = ON;

CREATE TABLE Watch (
    Ticker_symbol   TEXT NOT NULL COLLATE NOCASE PRIMARY KEY,
    Watch_low       REAL,
    Current_price   REAL,
    Watch_disabled  INTEGER,
    Watch_high      REAL,
    Date_time       TEXT CHECK (Date_time IS NULL OR Date_time IS date(Date_time, '+0 days') OR Date_time IS datetime(Date_time, '+0 days')),
    Price_change    REAL,
    Day_open        REAL,
    Day_high        REAL,
    Day_low         REAL,
    Day_volume      REAL,
    Bid_price       REAL,
    Ask_price       REAL,
    Tick_indicator  TEXT,
    Change_percent  TEXT,
    Email           INTEGER,
    Watch_volume    REAL
) STRICT;

-- Intraday history: one row per polled quote or index value; no key.
CREATE TABLE WatchHistory (
    Ticker_symbol   TEXT NOT NULL COLLATE NOCASE,
    Watch_low       REAL,
    Current_price   REAL,
    Watch_disabled  INTEGER,
    Watch_high      REAL,
    Date_time       TEXT CHECK (Date_time IS NULL OR Date_time IS date(Date_time, '+0 days') OR Date_time IS datetime(Date_time, '+0 days')),
    Price_change    REAL,
    Day_open        REAL,
    Day_high        REAL,
    Day_low         REAL,
    Day_volume      REAL,
    Bid_price       REAL,
    Ask_price       REAL,
    Tick_indicator  TEXT,
    Change_percent  TEXT,
    Email           INTEGER,
    Watch_volume    REAL
) STRICT;
CREATE INDEX WatchHistory_symbol_time ON WatchHistory (Ticker_symbol, Date_time);
CREATE INDEX WatchHistory_time ON WatchHistory (Date_time);

CREATE TABLE Symbol (
    Ticker_symbol   TEXT NOT NULL COLLATE NOCASE PRIMARY KEY,
    Ticker_company  TEXT,
    Market_symbol   TEXT COLLATE NOCASE,
    Index_symbol    TEXT COLLATE NOCASE
) STRICT;
CREATE INDEX Symbol_market ON Symbol (Market_symbol);

-- End-of-day history; a row needs its symbol in Symbol.
CREATE TABLE Detail (
    Ticker_symbol     TEXT NOT NULL COLLATE NOCASE REFERENCES Symbol (Ticker_symbol),
    Transaction_date  TEXT NOT NULL CHECK (Transaction_date IS NULL OR Transaction_date IS date(Transaction_date, '+0 days') OR Transaction_date IS datetime(Transaction_date, '+0 days')),
    High              REAL,
    Low               REAL,
    Open              REAL,
    Close             REAL,
    Volume            REAL,
    PRIMARY KEY (Ticker_symbol, Transaction_date)
) STRICT;
CREATE INDEX Detail_date ON Detail (Transaction_date);

-- Purchases; a watched symbol with purchases cannot be deleted.
CREATE TABLE Portfolio (
    Ticker_symbol        TEXT NOT NULL COLLATE NOCASE REFERENCES Watch (Ticker_symbol),
    Purchase_date        TEXT CHECK (Purchase_date IS NULL OR Purchase_date IS date(Purchase_date, '+0 days') OR Purchase_date IS datetime(Purchase_date, '+0 days')),
    Purchase_shares      REAL,
    Purchase_price       REAL,
    Purchase_commission  REAL,
    PortfName            TEXT COLLATE NOCASE
) STRICT;
CREATE INDEX Portfolio_symbol ON Portfolio (Ticker_symbol);
CREATE INDEX Portfolio_name ON Portfolio (PortfName);

CREATE TABLE Portf (
    PortfolioName         TEXT NOT NULL COLLATE NOCASE PRIMARY KEY CHECK (length(PortfolioName) <= 25),
    PortfolioDescription  TEXT CHECK (PortfolioDescription IS NULL OR length(PortfolioDescription) <= 50),
    PortfolioCash         REAL
) STRICT;

CREATE TABLE Market (
    Market_symbol  TEXT NOT NULL COLLATE NOCASE PRIMARY KEY,
    Market_col1    ANY,
    Market_value   REAL,
    Market_change  REAL,
    Market_open    REAL,
    Market_time    TEXT CHECK (Market_time IS NULL OR Market_time IS date(Market_time, '+0 days') OR Market_time IS datetime(Market_time, '+0 days'))
) STRICT;

CREATE TABLE "Index" (
    Index_symbol  TEXT NOT NULL COLLATE NOCASE PRIMARY KEY,
    Index_col1    ANY,
    Index_value   REAL,
    Index_change  REAL,
    Index_open    REAL,
    Index_time    TEXT CHECK (Index_time IS NULL OR Index_time IS date(Index_time, '+0 days') OR Index_time IS datetime(Index_time, '+0 days'))
) STRICT;
