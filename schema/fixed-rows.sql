-- Market codes (in the order the Symbol Properties list offers them), then the
-- rows that carry only a headline index.
INSERT INTO Market (Market_symbol, Market_col1, Market_value, Market_change, Market_open, Market_time) VALUES
    ('NYSE', NULL, 0, 0, 0, NULL),
    ('NASDAQ', NULL, 0, 0, 0, NULL),
    ('AMEX', NULL, 0, 0, 0, NULL),
    ('OTC', NULL, 0, 0, 0, NULL),
    ('TORONTO', NULL, 0, 0, 0, NULL),
    ('MONTREAL', NULL, 0, 0, 0, NULL),
    ('VANCOUVER', NULL, 0, 0, 0, NULL),
    ('LONDON', NULL, 0, 0, 0, NULL),
    ('ASX', NULL, 0, 0, 0, NULL),
    ('NEWZEALAND', NULL, 0, 0, 0, NULL),
    ('MUTUAL', NULL, 0, 0, 0, NULL),
    ('PARIS', NULL, 0, 0, 0, NULL),
    ('FRANKFURT', NULL, 0, 0, 0, NULL),
    ('HANGSENG', NULL, 0, 0, 0, NULL);

INSERT INTO "Index" (Index_symbol, Index_col1, Index_value, Index_change, Index_open, Index_time) VALUES
    ('SP500', NULL, 0, 0, 0, NULL);
